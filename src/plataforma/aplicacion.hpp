#pragma once

namespace brevian::plataforma {

// Entrada del programa: no vuelve mientras la aplicación corre.
int run(int argc, char** argv);

}  // namespace brevian::plataforma
