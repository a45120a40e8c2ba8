# Sourced by bench/run.sh: the two servers under test, set up alike.
#
# Both serve one anonymous account rooted at $DATA (downloads, listings, and
# uploads into $DATA/upload), passive mode, on 127.0.0.1, with no command or
# transfer logging, up to 2000 sessions. Each measurement starts a fresh
# server and stops it afterwards, so one never runs beside the other.
#
# Needs: $WORK, $DATA, $BUILD, $FTPLOAD. Sets SERVER_PID and SERVER_PORT.

PELLORIN_PROGRAM_DIR="$WORK/pellorin"
PELLORIN_REGISTRY="$WORK/registry"
VSFTPD_CONF="$WORK/vsftpd.conf"

# The service program's settings file and users file.
setup_pellorinnt() {
  mkdir -p "$PELLORIN_PROGRAM_DIR" "$PELLORIN_REGISTRY"
  cat >"$PELLORIN_REGISTRY/machine.reg" <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Kestrova\FTP Server\Setup]
"Maximum Connections"="2000"
"Log FTP Commands"="0"
"Log to File"="0"
"IP Rules"="0"
"Idle Timeout"="10"
EOF
  # "anonymous" takes any password, as vsftpd's anonymous login does.
  "$BUILD/bench/benchusers" "$PELLORIN_PROGRAM_DIR/users.dat" anonymous "" "$DATA"
}

# vsftpd's own configuration: anonymous only, chrooted to $DATA. The session
# isolation in namespaces (isolate, isolate_network) and the seccomp sandbox
# are off: our server has no counterpart, and a namespace per session would
# only slow vsftpd down.
setup_vsftpd() {
  mkdir -p /var/run/vsftpd/empty
  cat >"$VSFTPD_CONF" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=@PORT@
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=NO
anon_root=$DATA
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=NO
anon_other_write_enable=NO
anon_umask=022
pasv_enable=YES
port_enable=YES
xferlog_enable=NO
log_ftp_protocol=NO
syslog_enable=NO
dual_log_enable=NO
vsftpd_log_file=$WORK/vsftpd.log
dirmessage_enable=NO
max_clients=2000
max_per_ip=2000
idle_session_timeout=600
data_connection_timeout=300
use_sendfile=YES
isolate=NO
isolate_network=NO
seccomp_sandbox=NO
tcp_wrappers=NO
secure_chroot_dir=/var/run/vsftpd/empty
ftp_username=ftp
EOF
}

start_server() {  # pellorinnt | vsftpd
  SERVER_PORT=$("$FTPLOAD" port)
  case "$1" in
    pellorinnt)
      PELLORIN_REGISTRY_DIR="$PELLORIN_REGISTRY" "$BUILD/service/pellorinnt" --foreground \
        --program-path "$PELLORIN_PROGRAM_DIR" --port "$SERVER_PORT" >>"$WORK/pellorinnt.log" 2>&1 &
      ;;
    vsftpd)
      sed "s/@PORT@/$SERVER_PORT/" "$VSFTPD_CONF" >"$VSFTPD_CONF.now"
      /usr/sbin/vsftpd "$VSFTPD_CONF.now" >>"$WORK/vsftpd.out" 2>&1 &
      ;;
  esac
  SERVER_PID=$!
  if ! "$FTPLOAD" wait --port "$SERVER_PORT"; then
    echo "bench: $1 did not start; see $WORK/$1.log / $WORK/vsftpd.out" >&2
    exit 1
  fi
}

# The processes below a pid, depth first.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# True while one of the pids runs (zombies left to an init that does not reap
# them count as gone).
any_running() {
  [ $# -gt 0 ] || return 1
  ps -o stat= -p "$(IFS=,; echo "$*")" 2>/dev/null | grep -qv '^Z'
}

# Stops the server and waits (30 s at most) until every process it had is
# gone: a thousand ending vsftpd sessions would otherwise still be busy
# during the next measurement.
stop_server() {
  [ -n "${SERVER_PID:-}" ] || return 0
  local pids tries=0
  pids=$(descendants "$SERVER_PID")
  kill -TERM "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  # shellcheck disable=SC2086
  while any_running $pids && [ $((tries += 1)) -le 300 ]; do sleep 0.1; done
  SERVER_PID=
}
