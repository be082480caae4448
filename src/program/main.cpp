/*
 * Passes control to `run_app` and exits with its code.
 */
#include "program/run_app.h"

int main() { return zarnix::run_app(); }
