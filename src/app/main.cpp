// orbiscribe: the program. Its start, event loop and end are runProgram's.
#include "app/ProgramMain.h"

int main(int argc, char *argv[])
{
    return orbiscribe::runProgram(argc, argv);
}
