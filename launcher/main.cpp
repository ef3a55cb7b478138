#include <cstdio>

int main() {
    std::puts("Corvessa launcher");
    return 0;
}
