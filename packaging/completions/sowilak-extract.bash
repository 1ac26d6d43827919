# SPDX-License-Identifier: MIT
# bash completion for sowilak-extract

_sowilak_extract()
{
    local cur prev words cword
    _init_completion || return

    local commands="list save extract all thumbnail icons xcursor wincursor"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]} i
    # After -- every word is a name.
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    case $prev in
        --type)
            case $command in
                all) COMPREPLY=($(compgen -W "png32 png ico bmp jpg apng" -- "$cur")) ;;
                *) COMPREPLY=($(compgen -W "ico bmp jpg png png32 apng" -- "$cur")) ;;
            esac
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "xcursor hyprcursor" -- "$cur"))
            return
            ;;
        --preview)
            _filedir png
            return
            ;;
        --size | --language | --jobs | --number | --name | --sizes)
            return
            ;;
    esac

    local options
    case $command in
        list) options="--json --language -r --recursive --follow --unique --verbose --jobs" ;;
        save) options="--type --language" ;;
        extract) options="--language" ;;
        all) options="--type --size --original --language -r --recursive --follow --unique --verbose --jobs" ;;
        thumbnail) options="" ;;
        icons) options="--number --name --product-name --install --json --remove" ;;
        xcursor) options="--name --sizes --install --preview --format" ;;
        wincursor) options="--name" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help --" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _sowilak_extract sowilak-extract
