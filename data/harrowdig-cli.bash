# bash completion for harrowdig-cli: its commands and options, and the names
# of the archives (and of their resources) in the game it would open.

# The commands and options, as the program's --help names them.
_harrowdig_cli_help_words() {
    local what=$1
    "${COMP_WORDS[0]}" --help 2>/dev/null | awk -v what="$what" '
        /^Commands:/ { section = "commands"; next }
        /^Options:/  { section = "options"; next }
        /^[^ ]/      { section = "" }
        section == "commands" && what == "commands" && /^  [a-z]/ && !seen[$1]++ { print $1 }
        section == "options" && what == "options" {
            for (i = 1; i <= NF; i++) if ($i ~ /^--[a-z]/) { sub(/[=,].*/, "", $i); print $i }
        }'
}

# Adds to COMPREPLY the lines of stdin that start with cur, ignoring case, as
# the game's names do.
_harrowdig_cli_add_matching() {
    local cur=$1 line
    while IFS= read -r line; do
        [[ ${line,,} == "${cur,,}"* ]] && COMPREPLY+=("$line")
    done
}

_harrowdig_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    if [[ $prev == --game ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
    fi

    # The words before the cursor: --game's folder, the command and its arguments.
    local game=() words=() i w
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --game) game=(--game "${COMP_WORDS[i+1]}"); ((i++)) ;;
            --game=*) game=("$w") ;;
            -*) ;;
            *) words+=("$w") ;;
        esac
    done
    # A folder given as ~/games reaches the program as the shell would pass it.
    [[ ${game[1]-} == "~"* ]] && game[1]=${game[1]/#\~/$HOME}

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_harrowdig_cli_help_words options)" -- "$cur")
        return
    fi

    if ((${#words[@]} == 0)); then
        mapfile -t COMPREPLY < <(compgen -W "$(_harrowdig_cli_help_words commands)" -- "$cur")
        return
    fi

    case ${words[0]} in
        list | extract)
            if ((${#words[@]} == 1)); then
                _harrowdig_cli_add_matching "$cur" \
                    < <("${COMP_WORDS[0]}" "${game[@]}" archives 2>/dev/null)
            elif [[ ${words[0]} == extract ]]; then
                _harrowdig_cli_add_matching "$cur" \
                    < <("${COMP_WORDS[0]}" "${game[@]}" list "${words[1]}" 2>/dev/null | cut -f2)
            fi
            ;;
    esac
}

complete -F _harrowdig_cli harrowdig-cli
