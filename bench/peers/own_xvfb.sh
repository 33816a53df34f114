# Sourced by the peer scripts: starts an Xvfb of their own on the first free
# display number from 150 and points DISPLAY at it. Needs $work (its log goes
# there); sets xvfb_pid for the caller's clean-up.
for n in $(seq 150 250); do
  [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display"
unset QUORVAL_RING
