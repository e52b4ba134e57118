# Bash completion for quillon: the commands, each command's options, and files or folders for
# the arguments.
_quillon() {
    local current previous command word
    current=${COMP_WORDS[COMP_CWORD]}
    previous=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            pack|unpack|list|test|cat|delete|comment|help) command=$word; break ;;
        esac
    done

    case $previous in
        -d) COMPREPLY=($(compgen -d -- "$current")); return ;;
        --level) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$current")); return ;;
        -j|--threads|--exclude|-x|--store|--first) return ;;
    esac

    local common="-q --quiet -h --help"
    local options
    case $command in
        "") COMPREPLY=($(compgen -W "pack unpack list test cat delete comment help --help --version" -- "$current")); return ;;
        pack) options="--project -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 --level --store --contents --first --exclude --follow-links -y --store-links --no-reuse --checksum --json -j --threads" ;;
        unpack) options="-d -o --overwrite -n --no-overwrite -x --junk-paths -X --exact-modes --keep-special-modes --salvage --json --password-stdin -j --threads" ;;
        list) options="--json -v --verbose" ;;
        test) options="--json --password-stdin" ;;
        cat) options="--password-stdin" ;;
        delete|comment) options="" ;;
        help) COMPREPLY=($(compgen -W "pack unpack list test cat delete comment" -- "$current")); return ;;
    esac
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$current"))
    elif [ "$command" = pack ]; then
        COMPREPLY=($(compgen -d -- "$current"))
    else
        COMPREPLY=($(compgen -f -- "$current"))
    fi
}
complete -o filenames -F _quillon quillon
