#!/usr/bin/env bash
# Capturas de la interfaz con el proceso simulado: demo/mirar.sh NOMBRE 'consulta'
set -euo pipefail
cd "$(dirname "$0")/.."
d=/tmp/brevian-demo
node construir.mjs $d >/dev/null
cp demo/simulado.js $d/simulado.js
sed 's#<script type="module"#<script src="/simulado.js"></script>\n<script type="module"#' $d/index.html > $d/demo.html
if ! curl -s -o /dev/null http://127.0.0.1:8765/demo.html; then
  (nohup python3 -m http.server 8765 --bind 127.0.0.1 --directory $d >/dev/null 2>&1 & echo $! > /tmp/brevian-demo.pid)
  sleep 1
fi
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=${TAM:-1400,880} --virtual-time-budget=4000 \
  --screenshot=/tmp/captura-$1.png "http://127.0.0.1:8765/demo.html?$2" 2>/dev/null
echo /tmp/captura-$1.png
