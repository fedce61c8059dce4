#!/usr/bin/env bash
# Da de alta Brevian en el escritorio del usuario: entrada de aplicaciones (abre PDF),
# icono y enlace al ejecutable construido. Con --quitar lo da de baja.
#   BREVIAN_BINARIO  ejecutable (por defecto build/src/plataforma/brevian)
#   XDG_DATA_HOME    destino de la entrada y el icono (por defecto ~/.local/share)
set -euo pipefail
cd "$(dirname "$0")/.."
datos=${XDG_DATA_HOME:-$HOME/.local/share}
bin_dir=${BREVIAN_BIN_DIR:-$HOME/.local/bin}
entrada=$datos/applications/org.astrel.brevian.desktop
icono=$datos/icons/hicolor/scalable/apps/org.astrel.brevian.svg

if [ "${1:-}" = --quitar ]; then
  rm -f "$entrada" "$icono" "$bin_dir/brevian"
else
  binario=$(realpath "${BREVIAN_BINARIO:-build/src/plataforma/brevian}")
  [ -x "$binario" ] || { echo "[escritorio] falta $binario: construye antes" >&2; exit 1; }
  mkdir -p "$(dirname "$entrada")" "$(dirname "$icono")" "$bin_dir"
  ln -sf "$binario" "$bin_dir/brevian"
  install -m 644 src/plataforma/escritorio/org.astrel.brevian.svg "$icono"
  # La ruta absoluta en Exec y TryExec: no depende de que ~/.local/bin esté en PATH.
  sed -e "s|^Exec=brevian |Exec=\"$binario\" |" -e "s|^TryExec=brevian$|TryExec=$binario|" \
    src/plataforma/escritorio/org.astrel.brevian.desktop >"$entrada"
  chmod 644 "$entrada"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entrada"; fi
  echo "[escritorio] instalado: $entrada"
fi
command -v update-desktop-database >/dev/null && update-desktop-database -q "$datos/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$datos/icons/hicolor" || true
if [ "${1:-}" != --quitar ] && command -v xdg-mime >/dev/null; then
  xdg-mime default org.astrel.brevian.desktop application/pdf || true
fi
