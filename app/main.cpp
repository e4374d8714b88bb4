#include <cstdio>

int main() {
  std::puts("qfv");
  return 0;
}
