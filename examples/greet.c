/* GREET: the C side of the example, for cc65. `cl65 -t apple2` wraps the
   program in AppleSingle, whose ProDOS file info says BIN at $0803. */
#include <stdio.h>

int main(void)
{
    puts("HELLO FROM BRIMWELL AND CC65");
    return 0;
}
