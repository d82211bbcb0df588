#!/usr/bin/env bash
# The tests' own print server: `cups-server.sh start DIR` starts cupsd with
# its configuration, spool, state and logs under DIR, listening only on the
# socket DIR/cups.sock; `cups-server.sh stop DIR` stops it and removes DIR's
# queues. No system service or folder is touched. Clients reach it with
# CUPS_SERVER=DIR/cups.sock. Its printers are PDF printers (queue, below).
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
if [ "$action" = stop ]; then
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
  exit 0
fi
if [ "$action" = queue ]; then
  # `cups-server.sh queue DIR NAME DPI`: a PDF printer of DPI dots per inch
  # named NAME; what it prints is written, as it was sent, to DIR/out/NAME.pdf.
  name=$3 dpi=$4
  export CUPS_SERVER=$dir/cups.sock
  sed "s/@DPI@/$dpi/g" "$(dirname "$0")/pdf-printer.ppd" >"$dir/conf/$name.ppd"
  lpadmin -p "$name" -E -v "file://$dir/out/$name.pdf" -P "$dir/conf/$name.ppd" 2>/dev/null
  rm -f "$dir/conf/$name.ppd"
  exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start|stop DIR, or $0 queue DIR NAME DPI" >&2; exit 2; }
command -v cupsd >/dev/null || { echo "cupsd is not installed (scripts/setup.sh)" >&2; exit 1; }
"$0" stop "$dir"
rm -rf "$dir"
mkdir -p "$dir"/{conf/ppd,spool/tmp,cache,state,log,out}
# The filters run as the unprivileged user lp: it writes the printed files.
chmod 1777 "$dir/out"
cat >"$dir/conf/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel info
PageLogFormat "%j %{job-name}"
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
cat >"$dir/conf/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $dir/conf
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/spool/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
SystemGroup root
Sandboxing relaxed
CONF
cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
export CUPS_SERVER=$dir/cups.sock
for _ in $(seq 100); do
  [ -S "$dir/cups.sock" ] && lpstat -r 2>/dev/null | grep -qv "not running" && exit 0
  kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break
  sleep 0.1
done
echo "cupsd did not start; see $dir/log" >&2
cat "$dir/log/cupsd.out" >&2 || true
exit 1
