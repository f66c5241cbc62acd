// slicedl-testserver: the downloader's test file server as a program, for the benchmark
// scripts. Prints the port, then serves until stdin closes or it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/slicedl/support/range_server.h"

// Serves one file for a caller in another process until standard input ends. Options are read as
// pairs of name and value; unknown names are skipped, and so is a last name without a value. The
// port is flushed at once, because output into a pipe is buffered and the caller needs it to
// connect. At the end the program gives replies under way a bounded time to finish, then prints
// the byte count.
int main(int argc, char** argv) {
  std::string file, url_path = "/file", cert_dir;
  long long rate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--file") file = argv[i + 1];
    else if (a == "--path") url_path = argv[i + 1];
    else if (a == "--rate") rate = std::atoll(argv[i + 1]);
    else if (a == "--tls-dir") cert_dir = argv[i + 1];
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: slicedl-testserver --file PATH [--path /file] [--rate BYTES_PER_S] [--tls-dir DIR]\n");
    return 2;
  }
  std::unique_ptr<slicedl_test::RangeServer> server;
  if (!cert_dir.empty())
    server = std::make_unique<slicedl_test::RangeServer>(slicedl_test::MakeTestCertificates(cert_dir));
  else
    server = std::make_unique<slicedl_test::RangeServer>();
  server->AddFile(url_path, file);
  server->faults().rate_per_connection = rate;
  std::printf("%d\n", server->port());
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  server->WaitIdle();
  std::printf("bytes_sent %lld\n", static_cast<long long>(server->bytes_sent()));
  return 0;
}
