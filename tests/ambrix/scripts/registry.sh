#!/bin/sh
# Registers or unregisters the control (and the device-access component when
# it was built) with Wine's regsvr32, and checks the registry afterwards:
#   registry.sh register|unregister <wine-run.sh> <folder of ambrix.ocx>
# register: every described key is present and the type library file exists;
# unregister: the keys and the file are gone.
set -u
mode=$1 wine=$2 bin=$3
control='{72369D59-257D-4DEC-BF99-2FEDD08C0CBB}'
page='{5221BAA4-F863-4186-B407-2CDB2888B13C}'
library='{147D1FA4-8B7C-4A10-9451-E92C58B216D7}'
component='{6B1D0F53-3C7A-4E19-9A2B-5D84C0E7F311}'
failed=0
fail() { printf 'FAIL: %s\n' "$*"; failed=1; }
query() { "$wine" reg query "$1" /s 2>/dev/null | tr -d '\r'; }
present() { "$wine" reg query "$1" >/dev/null 2>&1; }

cd "$bin" || exit 1
servers=ambrix.ocx
[ -f vxkeeper.dll ] && servers="vxkeeper.dll $servers"

if [ "$mode" = register ]; then
  for server in $servers; do
    "$wine" regsvr32 /s "$server" || fail "regsvr32 $server answered $?"
  done
  keys=$(query "HKCR\\CLSID\\$control")
  for expected in 'Ambrix Control' 'InprocServer32' 'ambrix.ocx' 'ThreadingModel    REG_SZ    Apartment' \
                  'ProgID' 'AMBRIX.AmbrixCtrl.1' "$control\\Control" 'MiscStatus' "$library" \
                  'Version' 'REG_SZ    1.0'; do
    printf '%s\n' "$keys" | grep -qF "$expected" || fail "CLSID\\$control lacks \"$expected\""
  done
  query "HKCR\\AMBRIX.AmbrixCtrl.1\\CLSID" | grep -qF "$control" || fail "the ProgID does not name the class"
  query "HKCR\\CLSID\\$page\\InprocServer32" | grep -qF 'ambrix.ocx' || fail "the property page is not registered"
  query "HKCR\\TypeLib\\$library\\1.0" | grep -qF 'ambrix.tlb' || fail "the type library is not registered"
  [ -s ambrix.tlb ] || fail "no ambrix.tlb next to ambrix.ocx"
  if [ -f vxkeeper.dll ]; then
    query "HKCR\\vxkeeper.VXDEV\\CLSID" | grep -qF "$component" || fail "vxkeeper.VXDEV is not registered"
  fi
  [ $failed = 0 ] && echo "registered: $servers"
else
  for server in $servers; do
    "$wine" regsvr32 /u /s "$server" || fail "regsvr32 /u $server answered $?"
  done
  for key in "HKCR\\CLSID\\$control" "HKCR\\CLSID\\$page" "HKCR\\AMBRIX.AmbrixCtrl.1" "HKCR\\AMBRIX.AmbrixPropPage.1" \
             "HKCR\\TypeLib\\$library" "HKCR\\CLSID\\$component" "HKCR\\vxkeeper.VXDEV"; do
    ! present "$key" || fail "$key is still registered"
  done
  [ ! -e ambrix.tlb ] || fail "ambrix.tlb is still there"
  [ $failed = 0 ] && echo "unregistered: $servers"
fi
exit $failed
