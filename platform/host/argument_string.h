// Turns a Linux argument vector into the single argument string a Halvex program gets:
// the words joined with single blanks, a word that holds a blank wrapped in double quotes.
#pragma once

#include <string>

std::string join_arguments(int count, char** words);
