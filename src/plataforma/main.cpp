/*
 * Hands the command line to run, whose result becomes the exit code.
 */
#include "src/plataforma/aplicacion.hpp"

int main(int argc, char** argv) { return brevian::plataforma::run(argc, argv); }
