# A private CUPS scheduler with a PDF queue, for the printing tests: sourced.
#
# The scheduler is the system's own cupsd with its own configuration in a
# folder of the test, listening only on a socket there, so it never meets a
# scheduler already running on the machine. Clients (lpadmin, lp, and the
# program through Qt) reach it through CUPS_SERVER. The queue prints through
# the cups-pdf backend into a folder of the test.
#
#   print_service_start DIR      start the scheduler in DIR (exported CUPS_SERVER)
#   print_service_add_queue NAME  add a cups-pdf queue on A4, the default printer
#   print_service_take_pdf FILE  wait for the queue's jobs to end, move the PDF to FILE
#   print_service_jobs            the number of jobs the scheduler has seen
#   print_service_stop           remove the queue, stop the scheduler: call it
#                                from the caller's EXIT trap
#
# Every step has a time limit; a failure prints its reason on stderr and
# returns 1. Only the scheduler started here is ever stopped.

print_service_dir=
print_service_pid=
print_service_queue=
print_service_watchdog=

print_service_fail() {
  echo "print service: $*" >&2
  if [ -n "$print_service_dir" ] && [ -f "$print_service_dir/log/error_log" ]; then
    echo "--- last lines of the scheduler's log:" >&2
    grep -iE '^E |denied|unable|fail' "$print_service_dir/log/error_log" | tail -n 15 >&2
  fi
  return 1
}

print_service_start() {
  local dir=$1 tool
  for tool in /usr/sbin/cupsd lpadmin lpstat lp; do
    command -v "$tool" >/dev/null ||
      { print_service_fail "$tool is missing (install cups-daemon and cups-client: scripts/install-deps.sh)"; return 1; }
  done
  [ -x /usr/lib/cups/backend/cups-pdf ] ||
    { print_service_fail "the cups-pdf backend is missing (install printer-driver-cups-pdf)"; return 1; }
  [ "$(id -u)" -eq 0 ] ||
    { print_service_fail "the cups-pdf backend runs only for a scheduler started as root"; return 1; }

  print_service_dir=$dir
  mkdir -p "$dir/log" "$dir/out" "$dir/pdf-spool" "$dir/tmp"
  # The scheduler's filters run as the unprivileged user lp: they must reach
  # the spool and temporary folders, also through the test's scratch folder.
  chmod 755 "$dir"
  chmod o+x "$(dirname "$dir")"
  chmod 1777 "$dir/tmp"
  cat >"$dir/cupsd.conf" <<EOF
Listen $dir/cups.sock
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root
Sandboxing Relaxed
FileDevice No
EOF
  /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  print_service_pid=$!
  # Should this shell be killed outright, the scheduler does not outlive it.
  local owner=$$ cupsd=$print_service_pid
  ( while kill -0 "$owner" 2>/dev/null && kill -0 "$cupsd" 2>/dev/null; do sleep 1; done
    kill "$cupsd" 2>/dev/null ) >/dev/null 2>&1 &
  print_service_watchdog=$!

  export CUPS_SERVER=$dir/cups.sock
  local i
  for i in $(seq 1 100); do
    if ! kill -0 "$print_service_pid" 2>/dev/null; then
      print_service_pid=
      print_service_fail "cupsd exited at start: $(cat "$dir/log/cupsd.out")"
      return 1
    fi
    if [ -S "$dir/cups.sock" ] && timeout 5 lpstat -r 2>/dev/null | grep -q 'is running'; then
      return 0
    fi
    sleep 0.1
  done
  print_service_fail "cupsd did not answer within 10 s"
}

print_service_add_queue() {
  local name=$1 ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -f "$ppd" ] || { print_service_fail "$ppd is missing (install printer-driver-cups-pdf)"; return 1; }
  # cups-pdf reads the settings of a queue whose device is cups-pdf:/NAME
  # from this file (a fixed place; removed again when the test ends).
  print_service_queue=$name
  cat >"/etc/cups/cups-pdf-$name.conf" <<EOF
Out $print_service_dir/out
Spool $print_service_dir/pdf-spool
Log $print_service_dir/log
Label 1
EOF
  # A job that fails is aborted rather than stopping the queue.
  timeout 20 lpadmin -p "$name" -E -v "cups-pdf:/$name" -P "$ppd" -o PageSize=A4 \
    -o printer-error-policy=abort-job 2>"$print_service_dir/log/lpadmin" ||
    { print_service_fail "lpadmin could not add the queue: $(cat "$print_service_dir/log/lpadmin")"; return 1; }
  timeout 20 lpadmin -d "$name" 2>>"$print_service_dir/log/lpadmin" ||
    { print_service_fail "lpadmin could not make $name the default"; return 1; }
}

print_service_jobs() {
  timeout 10 lpstat -W all -o 2>/dev/null | wc -l
}

print_service_take_pdf() {
  local target=$1 i pdf
  for i in $(seq 1 600); do
    if [ -z "$(timeout 10 lpstat -W not-completed -o 2>/dev/null)" ]; then
      pdf=$(find "$print_service_dir/out" -name '*.pdf' -print -quit)
      if [ -n "$pdf" ]; then
        mv "$pdf" "$target"
        return 0
      fi
      # Done, and no PDF: say why the job failed.
      if [ "$i" -gt 20 ]; then
        print_service_fail "the queue finished without writing a PDF ($(timeout 10 lpstat -W completed -l -o | tail -n 3))"
        return 1
      fi
    fi
    sleep 0.1
  done
  print_service_fail "no PDF within 60 s ($(timeout 10 lpstat -W not-completed -l -o | tail -n 3))"
}

print_service_stop() {
  if [ -n "$print_service_queue" ]; then
    timeout 10 lpadmin -x "$print_service_queue" >/dev/null 2>&1
    rm -f "/etc/cups/cups-pdf-$print_service_queue.conf"
    print_service_queue=
  fi
  if [ -n "$print_service_pid" ]; then
    kill "$print_service_pid" 2>/dev/null
    local i
    for i in $(seq 1 50); do
      kill -0 "$print_service_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$print_service_pid" 2>/dev/null
    wait "$print_service_pid" 2>/dev/null
    print_service_pid=
  fi
  if [ -n "$print_service_watchdog" ]; then
    kill "$print_service_watchdog" 2>/dev/null
    wait "$print_service_watchdog" 2>/dev/null
    print_service_watchdog=
  fi
}
