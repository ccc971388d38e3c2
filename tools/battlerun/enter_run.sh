# Sourced by the harness's scripts: enter_run BUILD_FOLDER changes into a copy of the run folder as
# the build laid it out, so that placements the player saved in the editor, saves and settings
# never reach the hashes. Without the test programs (a build of the harness alone) it enters the
# run folder itself.
enter_run() {
  if [ -x "$1/bin/vke_run_folder" ]; then
    laid=$(mktemp -d "${TMPDIR:-/tmp}/vke-laid.XXXXXX")
    trap 'rm -rf "$laid"' EXIT
    VKE_RUN_DIR="$1/run" "$1/bin/vke_run_folder" lay-out "$laid/run" >&2
    cd "$laid/run"
  else
    cd "$1/run"
  fi
}
