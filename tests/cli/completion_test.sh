#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers every command and, for each, every option
# its own --help names; zsh and fish read their files without complaint.
# Arguments: the tool, the folder of the completion files.
set -u
tool=$1
folder=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is missing" >&2; exit 1; }
# shellcheck disable=SC1090
source "$folder/sowilak-extract.bash"

complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _sowilak_extract sowilak-extract "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

commands=$(complete_words sowilak-extract "")
# Every command the tool's own usage names.
names=$("$tool" --help | sed -n 's/^  sowilak-extract \([a-z][a-z]*\) .*/\1/p' | sort -u)
[ -n "$names" ] || fail "no command found in the tool's usage"
for command in $names; do
    grep -qx "$command" <<<"$commands" || fail "command $command not offered"
    help=$("$tool" "$command" --help) || fail "$command --help failed"
    offered=$(complete_words sowilak-extract "$command" -)
    # The usage lines, continuation lines included: up to the first blank one.
    for option in $(sed '/^$/q' <<<"$help" | grep -o '\[-\{1,2\}[a-z][a-z-]*' | tr -d '['); do
        grep -qx -- "$option" <<<"$offered" || fail "$command: $option not offered"
    done
    grep -qx -- "--help" <<<"$offered" || fail "$command: --help not offered"
done
types=$(complete_words sowilak-extract save f 0 16 out --type "")
grep -qx png32 <<<"$types" || fail "save --type: png32 not offered"

if command -v zsh >/dev/null; then
    zsh -n "$folder/_sowilak-extract" || fail "zsh cannot read its file"
fi
if command -v fish >/dev/null; then
    fish --no-execute "$folder/sowilak-extract.fish" || fail "fish cannot read its file"
fi
exit $failed
