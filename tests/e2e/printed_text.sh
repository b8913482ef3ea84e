# Sourced by the e2e tests that print an HTML page in headless Chromium:
# printed_text HTML WORK leaves the PDF's text in WORK/printed.txt, and
# expect PATTERN fails the test when that text lacks it.
for tool in chromium pdftotext; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: tools/install-deps installs it" >&2; exit 1; }
done

printed_text() {
    local page=$1 work=$2 sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
    timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$work/profile" \
        --print-to-pdf="$work/printed.pdf" "file://$page" >"$work/chromium.log" 2>&1 || {
        cat "$work/chromium.log" >&2
        exit 1
    }
    pdftotext -layout "$work/printed.pdf" "$work/printed.txt"
    printed_file=$work/printed.txt
}

expect() {
    grep -qE -- "$1" "$printed_file" || { echo "the printed page lacks: $1" >&2; cat "$printed_file" >&2; exit 1; }
}
