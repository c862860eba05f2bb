// Process entry of the desktop program: hands over to the assembly and nothing else.
#include "app/app.h"

int main() { return velmora::app::run(); }
