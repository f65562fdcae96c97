// uncaught_probe: a program linked as ours are, with our handler for an
// exception that nothing catches, that throws one: a std::exception with a
// message, or (given "int") a value of no exception class.
#include <cstring>
#include <stdexcept>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "int") == 0) throw 42;
  throw std::runtime_error("the log's disk went away");
}
