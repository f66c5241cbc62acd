// The option parser's pass over the arguments and its error texts.
#include "foundation/cmdline_parser.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string_view>

namespace cmdline {

// Turns argv into option values, plain arguments and error texts, and carries on past a faulty
// argument so that one run can report several. parse_args maps short names to long ones, then
// walks the arguments and hands options to apply_option, which looks them up in options_ and lets
// the option object convert and store the text. A last pass asks each option whether it is
// satisfied, and the result is true only if errors_ stayed empty.
std::string Demangle(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, so it has to be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

bool parser::parse_args(int argc, const char* const argv[]) {
  errors_.clear();
  plain_arguments_.clear();
  if (argc < 1) {
    errors_.push_back("argument number must be longer than 0");
    return false;
  }
  if (program_name_.empty()) program_name_ = argv[0];

  // Built before any argument is applied, so a clash between two short names ends the run with no
  // option changed.
  std::map<char, std::string> short_names;
  for (const auto& [name, option] : options_) {
    if (name.empty()) continue;
    const char c = option->short_name();
    if (c == 0) continue;
    if (short_names.count(c)) {
      errors_.push_back(std::string("short option '") + c + "' is ambiguous");
      return false;
    }
    short_names[c] = name;
  }

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--")) {
      const std::string_view rest = arg.substr(2);
      // Only the first '=' splits: --url=a=b gives the name url and the value a=b, and --url=
      // passes an empty value.
      if (const size_t eq = rest.find('='); eq != std::string_view::npos) {
        apply_option(std::string(rest.substr(0, eq)), std::string(rest.substr(eq + 1)));
        continue;
      }
      const std::string name(rest);
      const auto it = options_.find(name);
      if (it == options_.end()) {
        errors_.push_back("undefined option: --" + name);
      } else if (!it->second->takes_value()) {
        apply_option(name);
      } else if (i + 1 < argc) {
        // The next argument becomes the value even if it starts with a dash; ++i keeps the loop
        // from reading it again.
        apply_option(name, argv[++i]);
      } else {
        errors_.push_back("option needs value: --" + name);
      }
    } else if (arg.starts_with("-")) {
      if (arg.size() == 1) continue;
      // In "-abc v", a and b are applied without a value and only c can take v.
      for (size_t j = 1; j + 1 < arg.size(); ++j) {
        const auto it = short_names.find(arg[j]);
        if (it == short_names.end()) {
          errors_.push_back(std::string("undefined short option: -") + arg[j]);
        } else {
          apply_option(it->second);
        }
      }
      const char last = arg.back();
      const auto it = short_names.find(last);
      if (it == short_names.end()) {
        errors_.push_back(std::string("undefined short option: -") + last);
      } else if (i + 1 < argc && options_.at(it->second)->takes_value()) {
        apply_option(it->second, argv[++i]);
      } else {
        apply_option(it->second);
      }
    } else {
      plain_arguments_.emplace_back(arg);
    }
  }

  for (const auto& [name, option] : options_) {
    // A text that fails to convert leaves its option unset, so a required option is then reported
    // here as well as by apply_option.
    if (!option->is_satisfied()) errors_.push_back("need option: --" + name);
  }
  return errors_.empty();
}

bool parser::is_given(const std::string& name) const {
  const auto it = options_.find(name);
  return it != options_.end() && it->second->is_set();
}

void parser::apply_option(const std::string& name) {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back("undefined option: --" + name);
  } else if (!it->second->set_flag()) {
    errors_.push_back("option needs value: --" + name);
  }
}

void parser::apply_option(const std::string& name, const std::string& value) {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back("undefined option: --" + name);
  } else if (!it->second->set_value(value)) {
    errors_.push_back("option value is invalid: --" + name + "=" + value);
  }
}

}  // namespace cmdline
