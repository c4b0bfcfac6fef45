#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it: its name, fields and file
# list, lintian, the menu entry and the AppStream file; then installs the build into a
# temporary prefix and starts the installed program, offscreen, from an empty folder and
# through the menu's command, and has it read a PDF source. Nothing reaches the network: the
# settings have no QR address.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/package.sh >/dev/null

version=$(sed -n 's/^project(sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build-package/sorvane_${version}_amd64.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

[[ -f $deb ]] && pass "package $deb" || { echo "FAIL: no $deb"; exit 1; }

# Files and fields.
# In byte order, as deb-files.txt is, whatever the locale.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' | grep -v '/$' | LC_ALL=C sort >"$work/files"
diff -u packaging/deb-files.txt "$work/files" && pass "file list" || fail "file list"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libcurl4 libqt5sql5-sqlite libqt5widgets5 libc6; do
    [[ $depends == *"$dep"* ]] && pass "depends on $dep" || fail "Depends lacks $dep: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == "fonts-noto-cjk | fonts-wqy-microhei, qttranslations5-l10n, libtesseract5, tesseract-ocr-chi-sim, tesseract-ocr-eng, poppler-data" ]] &&
    pass "recommends a CJK font, Qt's translations, the offline recognition and Poppler's tables" || fail "Recommends: $recommends"
[[ $depends != *tesseract* ]] && pass "does not depend on Tesseract" ||
    fail "Depends names Tesseract: $depends"
apt-get install -s --no-install-recommends "./$deb" >"$work/apt" 2>&1 &&
    pass "apt can install it" || { cat "$work/apt"; fail "apt cannot install it"; }

# Debian's own checks; errors fail, warnings are shown.
if lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then pass "lintian: no errors"; else fail "lintian"; fi
grep -v '^running with root privileges' "$work/lintian" || true
dpkg-deb -x "$deb" "$work/deb"
desktop-file-validate "$work/deb/usr/share/applications/sorvane.desktop" &&
    pass "desktop-file-validate" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work"/deb/usr/share/metainfo/*.metainfo.xml >"$work/as" 2>&1 &&
    pass "appstreamcli validate --no-net" || { cat "$work/as"; fail "appstreamcli validate"; }

# The install, started as a user would.
prefix=$work/prefix
cmake --install build-package --prefix "$prefix" >/dev/null
# Poppler slows the start: only the PDF module links it, and the program finds the module.
if ldd "$prefix/bin/sorvane" | grep -q poppler; then fail "the program links Poppler"; else
    pass "the program does not link Poppler"; fi
module=$(find "$prefix/lib" -path '*/sorvane/libsorvanepdf.so' | head -n 1)
[[ -n $module ]] && ldd "$module" | grep -q libpoppler-qt5 &&
    pass "the PDF module links Poppler" || fail "no PDF module in a lib/ folder of sorvane"
printf '[links]\nqr_url =\n' >"$work/settings.ini"

# The installed program reads a PDF source through its module: a one-page PDF written here,
# its cross-reference offsets counted as it is built.
make_pdf() {
    local out=$1 text=$2 body n offsets=()
    local stream="BT /F1 12 Tf 72 720 Td ($text) Tj ET"
    local objects=(
        "<< /Type /Catalog /Pages 2 0 R >>"
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>"
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
        "<< /Length ${#stream} >>"$'\n'"stream"$'\n'"$stream"$'\n'"endstream")
    body=$'%PDF-1.4\n'
    for n in "${!objects[@]}"; do
        offsets+=("${#body}")
        body+="$((n + 1)) 0 obj"$'\n'"${objects[n]}"$'\n'"endobj"$'\n'
    done
    local xref=${#body}
    body+="xref"$'\n'"0 $((${#objects[@]} + 1))"$'\n'"0000000000 65535 f "$'\n'
    for n in "${offsets[@]}"; do body+=$(printf '%010d 00000 n ' "$n")$'\n'; done
    body+="trailer"$'\n'"<< /Size $((${#objects[@]} + 1)) /Root 1 0 R >>"$'\n'
    body+="startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
    printf '%s' "$body" >"$out"
}
sentence="Rolling hashes find every common run of text quickly"
LC_ALL=C make_pdf "$work/paper.pdf" "$sentence"
printf '%s\n' "$sentence" >"$work/in.txt"
if XDG_DATA_HOME=$work/pdfdata SORVANE_CONFIG="$work/settings.ini" timeout 60 \
    "$prefix/bin/sorvane" check "$work/in.txt" --source "$work/paper.pdf" --json \
    >"$work/pdf.json" 2>"$work/pdf.err" &&
    grep -q '"sources":\[{"copied":44,"pages":1,' "$work/pdf.json" &&
    grep -q '"page":1,' "$work/pdf.json" && [[ ! -s $work/pdf.err ]]; then
    pass "the installed program reads a PDF source"
else
    fail "PDF source: $(cat "$work/pdf.json" "$work/pdf.err")"
fi

# Runs a command offscreen until the window has set its icon (the last icon it loads), then
# stops it. Its output goes to the log named first.
start() {
    local log=$1
    shift
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=sorvane.icons.debug=true \
        QT_MESSAGE_PATTERN='%{category}: %{message}' \
        SORVANE_CONFIG="$work/settings.ini" "$@" >"$log" 2>&1 &
    local pid=$! i
    for ((i = 0; i < 150; i++)); do
        grep -q '^sorvane.icons: logo.ico ' "$log" && break
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# From an empty folder: the icons come from the install, img/ is made in that folder.
mkdir "$work/empty"
(cd "$work/empty" && start "$work/run.log" "$prefix/bin/sorvane")
for icon in exit.png icontool.png logo.ico; do
    grep -qxF "sorvane.icons: $icon $prefix/share/sorvane/$icon" "$work/run.log" &&
        pass "found $icon in the install" || fail "$icon not found: $(cat "$work/run.log")"
done
[[ -d $work/empty/img ]] && pass "made img/ in the working folder" || fail "no img/ made"

# From the menu: the entry's command runs it in the user's data folder, made when missing.
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/sorvane.desktop")
[[ $exec_line == "$prefix/libexec/sorvane/sorvane-desktop" ]] &&
    pass "menu command in the install" || fail "menu command: $exec_line"
mkdir "$work/home"
(cd / && HOME=$work/home start "$work/menu.log" env -u XDG_DATA_HOME "$exec_line")
[[ -d $work/home/.local/share/sorvane/img ]] &&
    pass "menu start: img/ in ~/.local/share/sorvane" || fail "menu start: $(cat "$work/menu.log")"
(cd / && HOME=$work/home XDG_DATA_HOME=$work/xdg start "$work/menu2.log" "$exec_line")
[[ -d $work/xdg/sorvane/img ]] &&
    pass "menu start: img/ in \$XDG_DATA_HOME/sorvane" || fail "menu start: $(cat "$work/menu2.log")"

((failures == 0)) && echo "package checks passed" || echo "package checks: $failures failed"
exit $((failures > 0))
