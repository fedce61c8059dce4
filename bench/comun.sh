# Ayudas de las mediciones en shell; se cargan con ". bench/comun.sh".

mejor() {  # orden...: el menor tiempo de tres, en segundos
  local m=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    m=$(echo "$t0 $t1 ${m:-999}" | awk '{d=$2-$1; print (d<$3)?d:$3}')
  done
  echo "$m"
}

requerir() {  # programa...: sale si falta alguno, o /usr/bin/time (mide la memoria)
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
  done
  [ -x /usr/bin/time ] || { echo "falta /usr/bin/time (paquete time)" >&2; exit 1; }
}

instalar_si_falta() {  # programa=paquete...: instala de Debian los paquetes de los que falten
  local faltan=() par
  for par in "$@"; do command -v "${par%%=*}" >/dev/null || faltan+=("${par#*=}"); done
  [ ${#faltan[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get -y -o DPkg::Lock::Timeout=600 install "${faltan[@]}" >/dev/null ||
    { apt-get -o DPkg::Lock::Timeout=600 update -qq && apt-get -y -o DPkg::Lock::Timeout=600 install "${faltan[@]}" >/dev/null; }
}
