#!/usr/bin/env bash
# The libFuzzer targets for a bounded time (SORVEX_FUZZ_SECONDS, default 60).
set -euo pipefail
exec bash "$(dirname "$0")/../fuzz.sh"
