#!/bin/sh
# Lanzador del compilador: ccache CCACHE COMPILADOR ARGS...
# Al rehacer una cabecera precompilada, la vieja se borra antes: si sigue ahí, el preprocesado
# de ccache la usa en vez de las cabeceras, apunta como entrada solo ese .gch y, con él, da por
# buena una copia guardada aunque las cabeceras hayan cambiado.
ccache=$1
shift
anterior=
for a in "$@"; do
  if [ "$anterior" = "-o" ]; then
    case $a in *.gch) rm -f "$a" ;; esac
  fi
  anterior=$a
done
# ccache solo guarda con cabeceras precompiladas si no mira __TIME__ y __DATE__ (nadie los
# usa) ni las macros de antes de la cabecera.
CCACHE_SLOPPINESS=pch_defines,time_macros exec "$ccache" "$@"
