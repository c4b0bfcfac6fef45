# Installs the Debian packages named as arguments that are not installed yet.
# Sourced by run.sh and test.sh; runs as root on a Debian 12 machine.
install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# libqt5sql5-sqlite: Qt's SQLite driver, a plugin the history opens at first use.
# libzip-dev: the .docx reader and writer; libpoppler-qt5-dev: text from PDF sources, in a module
# the program opens at the first PDF.
BUILD_PACKAGES=(cmake g++ make pkg-config qtbase5-dev libqt5sql5-sqlite libcurl4-openssl-dev
    libtesseract-dev ca-certificates libzip-dev libpoppler-qt5-dev)
# What the program uses at run time beyond its libraries: a CJK font and Qt's own translations.
# poppler-data: the character tables of Chinese PDFs.
RUN_PACKAGES=(fonts-wqy-microhei qttranslations5-l10n poppler-data)
# Offline text recognition: the library the program opens at the first recognition, and the
# models of chi_sim+eng.
OCR_PACKAGES=(libtesseract5 tesseract-ocr-chi-sim tesseract-ocr-eng)
# The tests draw their pictures of Chinese text in Noto Sans CJK.
# pandoc reads the written .docx files back, with their tracked changes accepted or rejected.
TEST_PACKAGES=(libcpp-httplib-dev libssl-dev fonts-noto-cjk pandoc)
# The benchmarks' floors: pdftotext for the text of a PDF.
BENCH_PACKAGES=(poppler-utils)
# libFuzzer comes with clang's runtime libraries.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# Building and checking the Debian package (scripts/package.sh, scripts/check-package.sh).
PACKAGE_PACKAGES=(dpkg-dev fakeroot file lintian desktop-file-utils appstream)
