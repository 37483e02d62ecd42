#!/bin/bash
# A debugger stand-in driven by the prompt-process tests. Like a readline debugger it turns the
# terminal's echo off and echoes each line it reads itself. Every line read is appended to $FAKE_LOG.
#   say TEXT     answers TEXT
#   late TEXT    an unsolicited line and prompt first, then the echo and TEXT
#   slow TEXT    waits 0.4 s, then answers TEXT
#   nap SECONDS  waits that long, then answers nothing
#   drop         no echo and no answer, only the next prompt
#   kill         answers with the bytes of the next character it reads, in hex (the terminal is raw)
#   partial      the next prompt comes with "abc" typed after it
#   event TEXT   a line "EVENT TEXT" within the answer
#   grow         an unfinished line "EVENT a", finished with " EVENT b" once a line of input comes
stty -echo
# An interrupt (Ctrl-C on the terminal) ends what the debugger waits for, as a debugger's does.
trap 'printf "interrupted\n"' INT
prompt='(fake) '
printf '%s' "$prompt"
while IFS= read -r line; do
    printf '%s\n' "$line" >> "${FAKE_LOG:-/dev/null}"
    case "$line" in
        drop) printf '%s' "$prompt"; continue ;;
        late\ *) printf 'unsolicited\n%s' "$prompt" ;;
    esac
    printf '%s\n' "$line"
    case "$line" in
        say\ * | late\ *) printf '%s\n' "${line#* }" ;;
        slow\ *) sleep 0.4; printf '%s\n' "${line#* }" ;;
        nap\ *) sleep "${line#* }" ;;
        event\ *) printf 'before\nEVENT %s\nafter\n' "${line#* }" ;;
        partial) stty raw; printf '%sabc' "$prompt"; IFS= read -r -n1 c; stty -raw
                 printf '\nkilled:%s\n' "$(printf '%s' "$c" | od -An -tx1 | tr -d ' ')" ;;
        grow) printf 'EVENT a'; IFS= read -r _; printf ' EVENT b\n' ;;
        quit) printf 'bye\n'; exit 3 ;;
    esac
    printf '%s' "$prompt"
done
