#!/usr/bin/env bash
# Impresoras de prueba: un cupsd propio (no toca el del sistema) con dos colas.
#   Brevian_PDF  cups-pdf: escribe cada trabajo como PDF en CARPETA/pdf.
#   Brevian_IPP  ippeveprinter con doble cara, color y bandejas; guarda lo que recibe en
#                CARPETA/ipp y anota los atributos de cada trabajo en CARPETA/ipp.log.
#
#   bash scripts/cups.sh arrancar CARPETA   arranca y deja CARPETA/entorno (CUPS_SERVER=…)
#   bash scripts/cups.sh parar CARPETA      para lo que arrancó
set -euo pipefail
accion=${1:?arrancar o parar}
dir=${2:?carpeta}

parar() {
  local vivos=()
  for f in "$dir"/cupsd.pid "$dir"/ipp.pid "$dir"/avahi.pid "$dir"/dbus.pid; do
    if [ -f "$f" ]; then
      if kill "$(cat "$f")" 2>/dev/null; then vivos+=("$(cat "$f")"); fi
      rm -f "$f"
    fi
  done
  # Al salir borran sus sockets de la carpeta: se espera (hasta 5 s) para que quien la borre
  # después no se cruce con ellos.
  for p in "${vivos[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  if grep -qs "^Out $dir/pdf\$" /etc/cups/cups-pdf-brevian.conf; then rm -f /etc/cups/cups-pdf-brevian.conf; fi
}

if [ "$accion" = parar ]; then parar; exit 0; fi

for p in cupsd lpadmin ippeveprinter avahi-daemon dbus-daemon; do
  command -v "$p" >/dev/null || [ -x "/usr/sbin/$p" ] || { echo "[cups] falta $p (scripts/dependencias.sh)" >&2; exit 1; }
done
[ -x /usr/lib/cups/backend/cups-pdf ] || { echo "[cups] falta cups-pdf" >&2; exit 1; }
export PATH=$PATH:/usr/sbin

parar
mkdir -p "$dir"/{etc/ppd,spool,tmp,cache,state,log,pdf,ipp}
dir=$(cd "$dir" && pwd)
# cupsd pasa los trabajos a los filtros como el usuario lp.
chmod 0755 "$dir" "$dir"/{etc,cache,state,log,ipp}
chmod 1777 "$dir"/tmp "$dir"/pdf
chmod 0710 "$dir"/spool
chgrp lp "$dir"/spool 2>/dev/null || true

puerto() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
p_ipp=$(puerto)

cat > "$dir/etc/cups-files.conf" <<FIN
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
SystemGroup root
Sandboxing Relaxed
FIN
cat > "$dir/etc/cupsd.conf" <<FIN
Listen $dir/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultShared No
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
FIN
# cups-pdf lee su configuración de /etc/cups, con el nombre de la dirección (cups-pdf:/brevian).
cat > /etc/cups/cups-pdf-brevian.conf <<FIN
Out $dir/pdf
AnonDirName $dir/pdf
UserUMask 0000
Grp root
Label 1
FIN

cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 &
echo $! > "$dir/cupsd.pid"
export CUPS_SERVER="$dir/cups.sock"
for _ in $(seq 100); do [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
lpstat -r >/dev/null || { echo "[cups] cupsd no arrancó:" >&2; cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 || true; parar; exit 1; }

# ippeveprinter anuncia la impresora por DNS-SD: sirve el avahi del sistema si está en
# marcha; si no, un bus y un avahi propios, solo en lo (sin bus del sistema, un avahi que
# siga vivo es uno propio de una pasada anterior que no se paró).
if ! { [ -S /run/dbus/system_bus_socket ] && avahi-daemon --check 2>/dev/null; }; then
  avahi-daemon -k 2>/dev/null || true
  cat > "$dir/dbus.conf" <<FIN
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/dbus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
FIN
  dbus-daemon --config-file="$dir/dbus.conf" --nofork > "$dir/log/dbus.out" 2>&1 &
  echo $! > "$dir/dbus.pid"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/dbus.sock"
  for _ in $(seq 50); do [ -S "$dir/dbus.sock" ] && break; sleep 0.1; done
  cat > "$dir/avahi.conf" <<FIN
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[publish]
publish-addresses=no
publish-hinfo=no
publish-workstation=no
FIN
  avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits > "$dir/log/avahi.out" 2>&1 &
  echo $! > "$dir/avahi.pid"
  sleep 0.5
fi

cat > "$dir/ipp.conf" <<FIN
ATTR keyword sides-supported one-sided,two-sided-long-edge,two-sided-short-edge
ATTR keyword sides-default one-sided
ATTR keyword media-source-supported auto,tray-1,tray-2
ATTR keyword media-source-default auto
ATTR keyword print-color-mode-supported auto,color,monochrome
ATTR keyword print-color-mode-default auto
ATTR boolean color-supported true
ATTR mimeMediaType document-format-supported application/pdf,image/pwg-raster
ATTR resolution pwg-raster-document-resolution-supported 300dpi
ATTR keyword pwg-raster-document-type-supported black_1,sgray_8,srgb_8
ATTR keyword pwg-raster-document-sheet-back normal
ATTR keyword media-supported iso_a4_210x297mm,na_letter_8.5x11in,na_legal_8.5x14in,iso_a3_297x420mm,iso_a5_148x210mm
ATTR keyword media-default iso_a4_210x297mm
ATTR keyword media-ready iso_a4_210x297mm
ATTR rangeOfInteger copies-supported 1-999
ATTR integer copies-default 1
ATTR keyword multiple-document-handling-supported separate-documents-uncollated-copies,separate-documents-collated-copies
ATTR enum print-quality-supported 3,4,5
ATTR resolution printer-resolution-supported 300dpi
ATTR resolution printer-resolution-default 300dpi
ATTR text printer-make-and-model "Brevian IPP"
FIN
ippeveprinter -k -vvv -r off -d "$dir/ipp" -a "$dir/ipp.conf" -p "$p_ipp" "Brevian IPP" > "$dir/ipp.log" 2>&1 &
echo $! > "$dir/ipp.pid"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$p_ipp") 2>/dev/null && break; sleep 0.1; done

lpadmin -p Brevian_PDF -E -v cups-pdf:/brevian -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
lpadmin -p Brevian_IPP -E -v "ipp://127.0.0.1:$p_ipp/ipp/print" -m everywhere
lpadmin -d Brevian_PDF
echo "CUPS_SERVER=$CUPS_SERVER" > "$dir/entorno"
echo "[cups] cupsd en $CUPS_SERVER; colas: $(lpstat -e | tr '\n' ' ')"
