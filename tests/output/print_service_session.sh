#!/usr/bin/env bash
# A private print service for a test program (tests/output/print_service.h):
# starts the scheduler in DIR with a cups-pdf queue QUEUE, prints
# "ready SOCKET", then answers one line per command read on stdin:
#   take FILE      wait for the queue's jobs to end, move the PDF to FILE: "ok"
#   jobs           the number of jobs seen so far
#   remove-queue   delete the queue (the service then has no printer): "ok"
# and stops everything it started on "stop" or when stdin closes (also when
# the test program dies). Failures answer "error: …", reasons go to stderr.
# Usage: print_service_session.sh DIR QUEUE
set -u
dir=${1:?usage: $0 DIR QUEUE}
queue=${2:?usage: $0 DIR QUEUE}
source "$(dirname "${BASH_SOURCE[0]}")/print_service.bash"
trap print_service_stop EXIT

print_service_start "$dir" || { echo "error: the print service did not start"; exit 1; }
print_service_add_queue "$queue" || { echo "error: the PDF queue could not be added"; exit 1; }
echo "ready $CUPS_SERVER"

while read -r command argument; do
  case $command in
    take)
      if print_service_take_pdf "$argument"; then echo ok; else echo "error: no PDF came out of the queue"; fi ;;
    jobs)
      print_service_jobs ;;
    remove-queue)
      if timeout 10 lpadmin -x "$queue"; then echo ok; else echo "error: lpadmin could not remove $queue"; fi ;;
    stop)
      break ;;
    *)
      echo "error: unknown command '$command'" ;;
  esac
done
