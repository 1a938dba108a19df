// Writes the benchmarks' large book page to standard output, for the whole-process measures.
#include <iostream>

#include "bench/large_page.h"

int main() {
  std::cout << quorvel::bench::large_page();
  return std::cout.good() ? 0 : 1;
}
