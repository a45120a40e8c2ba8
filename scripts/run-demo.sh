#!/usr/bin/env bash
# Builds the FTP service and runs it at this terminal on a demo folder:
# installs the Debian packages that are missing, builds pellorinnt, fills
# build/demo/program (a read-only anonymous account whose home holds a few
# files, the log folder "_logs") and keeps its settings in
# build/demo/registry (PELLORIN_REGISTRY_DIR), so nothing in /etc is touched.
# Then pellorinnt runs in the foreground on port 2121 (PORT overrides it)
# until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${BUILD:-build}"
PORT="${PORT:-2121}"

bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "${JOBS:-2}" --target pellorinnt pellorinnt-demo-folder

DEMO="$PWD/$BUILD/demo"
export PELLORIN_REGISTRY_DIR="$DEMO/registry"
mkdir -p "$PELLORIN_REGISTRY_DIR"
"$BUILD/service/pellorinnt-demo-folder" "$DEMO/program"

cat <<TEXT

Kestrova FTP Server demo on port $PORT. From another terminal:
    curl ftp://127.0.0.1:$PORT/                 list the anonymous home
    curl ftp://127.0.0.1:$PORT/readme.txt       fetch a file
    curl ftp://127.0.0.1:$PORT/docs/            list a folder below it
Daily log files: $DEMO/program/_logs
Ctrl+C stops the server.

TEXT
exec "$BUILD/service/pellorinnt" --foreground --program-path "$DEMO/program" --port "$PORT"
