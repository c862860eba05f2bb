// Process entry of the desktop program: hands over to the assembly and nothing else.
#include "desktop/run.h"

int main() { return velmora::desktop::run(); }
