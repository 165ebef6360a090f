# bash completion for vorn                                 -*- shell-script -*-
#
# Completes the long options and the commands of the vorn being run (from its
# --help), the values of those whose values are a fixed set, file names, the
# names of the running sessions and the terminals a broadcast can go to.
# It needs nothing from the bash-completion package.

# The vorn the line names, a leading ~ expanded.
_vorn_program() {
  local program=${COMP_WORDS[0]}
  [[ $program == "~"* ]] && program=$HOME${program#"~"}
  printf '%s\n' "$program"
}

# The long options, as typed before the value: "--gear=" for one that takes a
# value, "--record" and "--record=" for one whose value may be left out, and
# with $1 also the --no- forms of the flags.
_vorn_options() {
  local line name shape
  "$(_vorn_program)" --help 2>/dev/null | while IFS= read -r line; do
    [[ $line =~ ^\ \ (-h,\ )?(--[a-z][a-z-]*)(\[?=)? ]] || continue
    name=${BASH_REMATCH[2]} shape=${BASH_REMATCH[3]}
    [[ $name == *- ]] && continue  # the line about --no-FLAG itself
    case $shape in
      =) printf '%s=\n' "$name" ;;
      '[=') printf '%s\n%s=\n' "$name" "$name" ;;
      *) printf '%s\n' "$name" ;;
    esac
    # Flags, and options whose value may be left out, can be turned off; so
    # can --history, though it takes a value.
    if [[ -n $1 && ($shape != = || $name == --history) && $name != --help &&
      $name != --version ]]; then
      printf '%s\n' "--no-${name#--}"
    fi
  done
}

# The option a typed name stands for: itself, or the one option it begins.
_vorn_option_named() {
  local typed=$1 option found=
  while IFS= read -r option; do
    option=${option%=}
    [[ $option == "$typed" ]] && { printf '%s\n' "$option"; return; }
    [[ $option == "$typed"* && $option != "$found" ]] || continue
    [[ -n $found ]] && return  # more than one: vorn would refuse it too
    found=$option
  done < <(_vorn_options)
  [[ -n $found ]] && printf '%s\n' "$found"
}

# The commands of the vorn being run, one a line, from its --help: each
# "vorn WORD" that begins a line there or follows ", ".
_vorn_commands() {
  local line
  "$(_vorn_program)" --help 2>/dev/null | while IFS= read -r line; do
    while [[ $line =~ (^\ +|,\ )vorn\ ([a-z]+)(.*) ]]; do
      printf '%s\n' "${BASH_REMATCH[2]}"
      line=${BASH_REMATCH[3]}
    done
  done
}

# The names of the sessions running now, one a line.
_vorn_sessions() {
  local program
  program=$(_vorn_program)
  "$program" sessions --names 2>/dev/null && return
  # A vorn without the quiet form: the names start the lines of the list.
  "$program" sessions 2>/dev/null |
    while IFS= read -r line; do
      [[ $line == [![:space:]]* && $line != "No sessions" ]] && printf '%s\n' "${line%% *}"
    done
}

# The user's own terminals, the ones a broadcast can reach: /dev/pts/N, or
# pts/N once $1 begins that way.
_vorn_terminals() {
  local device
  for device in /dev/pts/[0-9]*; do
    [[ -O $device ]] || continue
    if [[ $1 == p* ]]; then printf '%s\n' "${device#/dev/}"; else printf '%s\n' "$device"; fi
  done
}

# File names beginning with $1, a directory with its slash.
_vorn_files() {
  local file
  while IFS= read -r file; do
    if [[ -d $file ]]; then printf '%s/\n' "$file"; else printf '%s\n' "$file"; fi
  done < <(compgen -f -- "$1")
}

# The lines of standard input that begin with $2, each after $1.
_vorn_prefixed() {
  local line
  while IFS= read -r line; do
    [[ $line == "$2"* ]] && printf '%s%s\n' "$1" "$line"
  done
}

# The values of option $1 that begin with $2.
_vorn_values() {
  local value=$2 modes="b o p w"
  case $1 in
    --default-output-flag) compgen -W "$modes" -- "$value" ;;
    --output-flags)
      # A list: complete its last member.
      local head=
      [[ $value == *,* ]] && head=${value%,*},
      compgen -W "$modes" -- "${value##*,}" | _vorn_prefixed "$head" ;;
    --process-default) compgen -W "subprocess top" -- "$value" ;;
    --gear) compgen -W "infinite" -- "$value" ;;
    --record | --playback | --log) _vorn_files "$value" ;;
  esac
}

# What may follow the command word: a session name, a terminal, an option.
_vorn_command_words() {
  local command=$1 position=$2 cur=$3 prev=$4
  case $command in
    attach | end | upgrade) ((position == 2)) && _vorn_sessions | _vorn_prefixed "" "$cur" ;;
    sessions) [[ $cur == -* ]] && compgen -W "--names" -- "$cur" ;;
    history)
      if [[ $cur == --session=* ]]; then
        _vorn_sessions | _vorn_prefixed --session= "${cur#--session=}"
      elif [[ $prev == --session ]]; then
        _vorn_sessions | _vorn_prefixed "" "$cur"
      elif [[ $cur == -* ]]; then
        compgen -W "--session=" -- "$cur"
      fi ;;
    broadcast)
      if [[ $cur == --device=* ]]; then
        _vorn_terminals "${cur#--device=}" | _vorn_prefixed --device= "${cur#--device=}"
      elif [[ $prev == --device ]]; then
        _vorn_terminals "$cur" | _vorn_prefixed "" "$cur"
      elif [[ $cur == -* ]]; then
        compgen -W "--device=" -- "$cur"
      fi ;;
  esac
}

# The candidates for the whole word being typed, one a line.
_vorn_words() {
  local -a words=("$@")
  local count=${#words[@]}
  local cur=${words[count - 1]} prev=
  ((count > 2)) && prev=${words[count - 2]}
  if ((count > 2)) && [[ ${words[1]} != [-/]* ]]; then
    _vorn_command_words "${words[1]}" $((count - 1)) "$cur" "$prev"
  elif [[ $cur == --*=* ]]; then
    local option
    option=$(_vorn_option_named "${cur%%=*}") || return
    [[ -n $option ]] && _vorn_values "$option" "${cur#*=}" | _vorn_prefixed "${cur%%=*}="
  elif [[ $cur == -* ]]; then
    local with_negations=
    [[ $cur == --no* ]] && with_negations=1
    compgen -W "$(_vorn_options $with_negations)" -- "$cur"
  elif [[ $prev == --* ]]; then
    # A required value may also be the next word.
    local option
    option=$(_vorn_option_named "$prev")
    case $option in
      --record | --playback | --log) ;;  # their value only follows "="
      ?*) _vorn_values "$option" "$cur" ;;
    esac
  elif ((count == 2)); then
    compgen -W "$(_vorn_commands | sort -u)" -- "$cur"
  fi
}

_vorn() {
  # Words as the shell splits them at spaces, so "--gear=in" is one word
  # whatever COMP_WORDBREAKS says; the last one is the word being typed.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  IFS=$' \t\n' read -ra words <<<"$line"
  [[ $line == *[[:space:]] || ${#words[@]} -eq 0 ]] && words+=("")
  local cur=${words[${#words[@]} - 1]}

  local -a replies
  mapfile -t replies < <(_vorn_words "${words[@]}")
  # The shell replaces only the text after the last of its word-break
  # characters (an "=", a ":"), which may be the end of our word.
  local breaks=${COMP_WORDBREAKS-$' \t\n"\'><=;|&(:'}
  local before=${cur%"${cur##*["$breaks"]}"}
  COMPREPLY=("${replies[@]#"$before"}")
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *[=/,] ]]; then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}
complete -F _vorn vorn
