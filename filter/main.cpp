// ordf32: sorts the lines of a text file in memory on up to 16 character keys.
#include "filter/filter_driver.h"
#include "platform/exit.h"

int main(int argument_count, char** arguments) {
    end_program(filter_main(argument_count, arguments));
}
