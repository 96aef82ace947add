# bash completion for ssfcat, ssfview, ssfgen and ssfdump, installed once
# per tool where bash-completion looks.  The options come from the
# tool's own --help and the formats from ssfcat --list-formats, so this
# file never falls behind the tools.

# The options a tool's --help names, one a line.
_ssf_tool_options() {
    "$1" --help 2>&1 | grep -oE '(^|[][ ,])--?[A-Za-z0-9][-A-Za-z0-9]*' |
        sed 's/^[][ ,]//' | sort -u
}

_ssf_complete() {
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
    # bash splits --format=cs into "--format" "=" "cs" (and --format= into
    # "--format" "="): the option is the word before the "=".
    if [ "$cur" = "=" ]; then
        cur="" && prev=${COMP_WORDS[COMP_CWORD-1]}
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    local IFS=$'\n'
    case $prev in
    --format)
        COMPREPLY=($(compgen -W "$("$tool" --list-formats 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
        return ;;
    --values)
        COMPREPLY=($(compgen -W $'formatted\nplain\nraw' -- "$cur"))
        return ;;
    --encoding)
        COMPREPLY=($(compgen -W $'cp437\nlatin1\nutf-8\nbytes' -- "$cur"))
        return ;;
    --color)
        COMPREPLY=($(compgen -W $'auto\nalways\nnever' -- "$cur"))
        return ;;
    --mix)
        COMPREPLY=($(compgen -W $'numbers\ntext\nmixed\ndates' -- "$cur"))
        return ;;
    --layout)
        COMPREPLY=($(compgen -W $'early\nlate' -- "$cur"))
        return ;;
    --preset)
        COMPREPLY=($(compgen -W $'showcase\ndamaged-midway' -- "$cur"))
        return ;;
    --output-dir)
        COMPREPLY=($(compgen -d -- "$cur"))
        return ;;
    --columns | --rows | --head | --header-row | --null | --delimiter | --currency | \
        --max-cells | --max-seconds | --buffer-kb | -j | --jobs | --include | --exclude | \
        --host | --port | --cols | --seed | --readers | --allow-host)
        COMPREPLY=()  # a value to type
        return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_ssf_tool_options "$tool")" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -o bashdefault -F _ssf_complete ssfcat ssfview ssfgen ssfdump
