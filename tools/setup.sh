#!/bin/sh
# Installs the Debian packages the project builds and tests with.
# Safe to run again: apt-get skips what is already there.
set -eu
# libtiff, zint, zbarimg and tesseract are test and benchmark peers only;
# libzbar0 is the barcode decoder the recognition family loads at run
# time; the fonts and iso-codes feed the committed table generators (the
# orientation benchmark draws its pages in the fonts too, some of them kept
# from the generators: tools/orientation/faces.py; the orientation tests
# draw theirs in faces that judge the templates, and held-out faces only
# the orientation benchmark opens). The FreeFont and URW faces draw the
# form-line tests' forms in faces of their own; Un and VL Gothic are among
# the faces no form-line test draws in (held out for the figures of
# drawn_forms_figures.py). Inconsolata, Go, Noto, Anonymous Pro and
# JetBrains Mono train the zone reader's networks beside OCR-B (monospaced
# faces no zone test or figures run draws its pages in).
PACKAGES="
  build-essential cmake ninja-build pkg-config
  libusb-1.0-0-dev libsane-dev sane-utils
  qtbase5-dev xvfb xauth fonts-wqy-zenhei
  libjpeg62-turbo libjpeg62-turbo-dev libjpeg-turbo-progs
  libgtest-dev libgmock-dev googletest
  umockdev libumockdev-dev gir1.2-umockdev-1.0
  libtiff-tools python3 python3-pil
  clang libclang-rt-14-dev lld
  python3-numpy python3-opencv unpaper
  liblcms2-dev
  libtiff-dev zint zbar-tools libzbar0 tesseract-ocr tesseract-ocr-osd
  fonts-ocr-b fonts-liberation fonts-dejavu-core iso-codes libfreetype-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-arphic-uming fonts-arphic-ukai
  fonts-wqy-microhei fonts-nanum fonts-baekmuk fonts-cwtex-kai
  fonts-freefont-ttf fonts-urw-base35 fonts-unfonts-core fonts-vlgothic
  fonts-arphic-gbsn00lp fonts-arphic-gkai00mp fonts-smiley-sans fonts-sawarabi-mincho
  fonts-aoyagi-kouzan-t fonts-alee fonts-lexi-gulim
  fonts-arphic-bsmi00lp fonts-arphic-bkai00mp fonts-cwtex-fs fonts-cwtex-heib
  fonts-sawarabi-gothic fonts-motoya-l-maruberi fonts-motoya-l-cedar
  fonts-lexi-saebom fonts-naver-d2coding fonts-unfonts-extra
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-ebgaramond fonts-open-sans
  fonts-dejavu-extra fonts-droid-fallback fonts-linuxlibertine fonts-gnutypewriter
  fonts-dancingscript fonts-levien-typoscript
  fonts-inconsolata fonts-go fonts-noto-mono fonts-anonymous-pro fonts-jetbrains-mono
"
# One query for all of them (a dpkg run per package took seconds, with the
# rest of the test command waiting); a package counts when it is installed,
# not merely known.
# shellcheck disable=SC2086
installed=" $(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $PACKAGES 2>/dev/null |
              awk '$2 == "installed" { printf "%s ", $1 }')"
missing=""
for p in $PACKAGES; do
  case $installed in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
