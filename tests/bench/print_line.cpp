// print_line: a C++ program that only prints a line (the first line framefit-cli prints in its
// what-if example), the floor `make bench` measures framefit-cli's what-if mode against.

#include <iostream>

int main() { std::cout << "Recommend size: 464:352\n"; }
