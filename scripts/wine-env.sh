# Sourced by the Wine checks, from the project root: one prefix for every
# run, Wine's own chatter off, and the same address-space layout on every
# start.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wineprefix}"
# Wine maps a page of its own at a fixed address as each program starts.
# With the address space randomised, now and then (about one start in a
# thousand here) something already sits there, and Wine gives up with status
# 1 before the program runs ("failed to map the shared user data"). Without
# randomisation the layout is the same on every start, so a check never
# fails on that draw. The personality is inherited by everything the check
# starts: the tests, the Wine server and the tmux server.
if [ -z "${NORVELTA_WINE_NORANDOM:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  export NORVELTA_WINE_NORANDOM=1
  exec setarch "$(uname -m)" -R bash "scripts/$(basename "$0")" "$@"
fi
