# For the end-to-end scripts that start servers and bridges of their own:
# a scratch directory in $dir, and every pid added to pids killed, waited
# for and the directory removed when the script ends.
dir=$(mktemp -d)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap finish EXIT
