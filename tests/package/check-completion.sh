#!/bin/bash
# Drives linkhaul-cli's bash completion as bash does (COMP_WORDS, COMP_CWORD)
# and checks what it offers, then that it offers every option --help lists.
# Usage: check-completion.sh COMPLETION_SCRIPT LINKHAUL_CLI
set -u
# shellcheck source=/dev/null
source "$1"
cli=$2
failed=0

# Prints the sorted offers for a command line whose last word is the one
# being completed.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _linkhaul_cli
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

expect() {
    local want=$1
    shift
    local got
    got=$(offers linkhaul-cli "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: linkhaul-cli $* <TAB> offers '$got', want '$want'"
        failed=1
    fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/picture.png" "$scratch/other.txt"
mkdir "$scratch/sub"

# want                                                      words, the last one being completed
expect "--cookies --help --insecure --json --proxy --user-agent --version get links ls open page save" ""
expect "links ls"                                           "l"
expect "--json"                                             "--j"
expect "open"                                               --json "o"
expect "--code --cookies --help --insecure --json --proxy --timeout --user-agent -c" open "-"
expect "--code --cookies --help --insecure --json --proxy --recursive --timeout --user-agent -c -r" --json ls --code ab "-"
expect "--code --cookies"                                   ls "--c"
expect "--proxy"                                            open "--p"
expect "--aria2 --aria2-rpc --aria2-secret --captcha-image --code --connections --cookies --help --insecure --packed --proxy --recursive --replace-host --timeout --user-agent" links "--"
expect "--force"                                            get -r "--f"
expect "--output-dir"                                       get "--o"
expect "--aria2 --aria2-rpc --aria2-secret"                 links "--ar"
expect "--aria2-rpc"                                        links "--aria2-r"
expect ""                                                   ls --timeout ""
expect "--packed --proxy"                                   links -c ab "--p"
expect ""                                                   open --code ""
expect ""                                                   links -c ""
expect ""                                                   open https://pan.baidu.com/s/1x ""
expect "$scratch/picture.png"                               links --captcha-image "$scratch/pi"
expect "$scratch/picture.png"                               links --captcha-image = "$scratch/pi"
expect "$scratch/other.txt"                                 --cookies "$scratch/o"
expect "$scratch/sub"                                       get -o "$scratch/s"
expect ""                                                   links --aria2-secret ""
expect ""                                                   --proxy ""
expect ""                                                   get --proxy = ""
expect "save"                                               "s"
expect "--code --help --insecure --proxy --timeout --user-agent -c" page "-"
expect "$scratch/other.txt"                                 page https://pan.baidu.com/s/1x "$scratch/o"
expect "--timeout --to"                                     save "--t"
expect "--code --cookies --help --insecure --json --proxy --timeout --to --user-agent -c" save "-"
expect ""                                                   save --to ""
expect ""                                                   --user-agent ""
expect "open"                                               --user-agent "netdisk;1" "o"
expect "--connections"                                      get "--con"
expect "1 10 11 12 13 14 15 16"                             get --connections "1"
expect "8"                                                  links --connections = "8"
expect "--code --connections --cookies"                     links "--co"

# Every option and command that --help lists is offered somewhere.
all=" $(offers linkhaul-cli "") $(offers linkhaul-cli open -) $(offers linkhaul-cli links -)"
all+=" $(offers linkhaul-cli get -) $(offers linkhaul-cli save -) $(offers linkhaul-cli page -) "
for word in $("$cli" --help | grep -o -e '--[a-z0-9-]*' -e ' -[a-z]\b' -e '\b\(open\|ls\|links\|get\|save\|page\)\b' | sort -u); do
    if [[ $all != *" $word "* ]]; then
        echo "FAIL: the completion never offers $word"
        failed=1
    fi
done
exit $failed
