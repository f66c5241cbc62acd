// Long-option command-line parser with typed values (int32, uint64, text).
// It never prints: command-line faults become error texts; only faults of the calling code throw.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace cmdline {

class cmdline_error : public std::exception {
 public:
  explicit cmdline_error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The run-time type name in readable form ("int", "unsigned long").
std::string Demangle(const std::type_info& type);

// The name a value type shows in descriptions and synopses.
template <class T>
std::string type_name() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else {
    return Demangle(typeid(T));
  }
}

// Reads a value text into T. Numbers are one whole formatted extraction; an unsigned type
// refuses a minus sign, which the stream would otherwise wrap around to a huge value.
template <class T>
struct default_reader {
  T operator()(const std::string& text) const {
    if constexpr (std::is_same_v<T, std::string>) {
      return text;
    } else {
      std::istringstream in(text);
      if constexpr (std::is_unsigned_v<T>) {
        in >> std::ws;
        if (in.peek() == '-') throw std::bad_cast();
      }
      T value{};
      if (!(in >> value) || !in.eof()) throw std::bad_cast();
      return value;
    }
  }
};

class parser {
 public:
  class option_base {
   public:
    virtual ~option_base() = default;
    virtual bool takes_value() const = 0;
    virtual bool set_value(const std::string& text) = 0;
    virtual bool set_flag() = 0;
    virtual bool is_set() const = 0;
    virtual bool is_satisfied() const = 0;
    virtual bool is_required() const = 0;
    virtual const std::string& name() const = 0;
    virtual char short_name() const = 0;
    virtual const std::string& description() const = 0;
    virtual std::string synopsis() const = 0;
  };

  template <class T>
  class option_with_value : public option_base {
   public:
    option_with_value(std::string name, char short_name, bool required, const std::string& description,
                      const T& default_value)
        : name_(std::move(name)),
          short_name_(short_name),
          required_(required),
          description_(full_description(description, required, default_value)),
          default_(default_value),
          value_(default_value) {}

    bool takes_value() const override { return true; }
    bool set_value(const std::string& text) override {
      try {
        value_ = read(text);
      } catch (const std::exception&) {
        return false;
      }
      set_ = true;
      return true;
    }
    bool set_flag() override { return false; }
    bool is_set() const override { return set_; }
    bool is_satisfied() const override { return !required_ || set_; }
    bool is_required() const override { return required_; }
    const std::string& name() const override { return name_; }
    char short_name() const override { return short_name_; }
    const std::string& description() const override { return description_; }
    std::string synopsis() const override { return "--" + name_ + "=" + type_name<T>(); }

    const T& value() const { return value_; }

   protected:
    virtual T read(const std::string& text) = 0;

   private:
    static std::string full_description(const std::string& description, bool required, const T& default_value) {
      std::ostringstream out;
      out << description << " (" << type_name<T>();
      if (!required) out << " [=" << default_value << "]";
      out << ")";
      return out.str();
    }

    std::string name_;
    char short_name_;
    bool required_;
    std::string description_;
    bool set_ = false;
    T default_;
    T value_;
  };

  template <class T, class Reader>
  class option_with_value_with_reader : public option_with_value<T> {
   public:
    using option_with_value<T>::option_with_value;

   protected:
    T read(const std::string& text) override { return reader_(text); }

   private:
    Reader reader_;
  };

  parser() = default;
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  // Defines a required option. A short name (0 for none) lets "-c" stand for it.
  template <class T>
  void add_option(const std::string& name, const std::string& description = "", const T& default_value = T(),
                  char short_name = 0) {
    if (options_.count(name)) throw cmdline_error("multiple definition: " + name);
    auto option = std::make_unique<option_with_value_with_reader<T, default_reader<T>>>(
        name, short_name, true, description, default_value);
    ordered_.push_back(option.get());
    options_.emplace(name, std::move(option));
  }

  // Parses argv (argv[0] is the program's path). True when no error was found; see errors().
  bool parse_args(int argc, const char* const argv[]);

  bool is_given(const std::string& name) const;

  // The last value given, or the default. Throws cmdline_error for an undefined name or a wrong T.
  template <class T>
  const T& value_of(const std::string& name) const {
    const auto it = options_.find(name);
    if (it == options_.end()) throw cmdline_error("there is no flag: --" + name);
    const auto* option = dynamic_cast<const option_with_value<T>*>(it->second.get());
    if (!option) throw cmdline_error("type mismatch flag '" + name + "'");
    return option->value();
  }

  void apply_option(const std::string& name);
  void apply_option(const std::string& name, const std::string& value);

  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& rest() const { return plain_arguments_; }
  const std::string& program_name() const { return program_name_; }
  // The options in the order they were defined.
  const std::vector<option_base*>& options() const { return ordered_; }

 private:
  std::map<std::string, std::unique_ptr<option_base>> options_;
  std::vector<option_base*> ordered_;
  std::string program_name_;
  std::vector<std::string> plain_arguments_;
  std::vector<std::string> errors_;
};

}  // namespace cmdline
