# SPDX-License-Identifier: MIT
# fish completion for sowilak-extract

set -l commands list save extract all thumbnail icons xcursor wincursor
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the icons of files'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a save -d 'Save one icon at a size'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a extract -d 'Write one icon as stored'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a all -d 'Write every icon into a folder'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a thumbnail -d 'Write a thumbnail'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a icons -d 'Write launcher icons'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a xcursor -d 'Make an X cursor theme'
complete -c sowilak-extract -f -n "not __fish_seen_subcommand_from $commands" -a wincursor -d 'Make a Windows cursor theme'
complete -c sowilak-extract -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c sowilak-extract -s h -l help -d 'Show the usage'

complete -c sowilak-extract -n "__fish_seen_subcommand_from list all" -s r -l recursive -d 'Walk subfolders'
complete -c sowilak-extract -n "__fish_seen_subcommand_from list all" -l follow -d 'Follow links inside folders'
complete -c sowilak-extract -n "__fish_seen_subcommand_from list all" -l unique -d 'Each distinct icon once'
complete -c sowilak-extract -n "__fish_seen_subcommand_from list all" -s v -l verbose -d 'Name skipped files'
complete -c sowilak-extract -n "__fish_seen_subcommand_from list all" -l jobs -x -d 'Threads'
complete -c sowilak-extract -n "__fish_seen_subcommand_from list" -l json -d 'One JSON document'
complete -c sowilak-extract -n "__fish_seen_subcommand_from list save extract all" -l language -x -d 'Language ID'
complete -c sowilak-extract -n "__fish_seen_subcommand_from save all" -l type -x -a 'ico bmp jpg png png32 apng' -d 'File type'
complete -c sowilak-extract -n "__fish_seen_subcommand_from all" -l size -x -d 'Edge in pixels'
complete -c sowilak-extract -n "__fish_seen_subcommand_from all" -l original -d 'As stored'
complete -c sowilak-extract -n "__fish_seen_subcommand_from icons" -l number -x -d 'Icon number'
complete -c sowilak-extract -n "__fish_seen_subcommand_from icons xcursor wincursor" -l name -x -d 'Name'
complete -c sowilak-extract -n "__fish_seen_subcommand_from xcursor" -l sizes -x -d 'Edges'
complete -c sowilak-extract -n "__fish_seen_subcommand_from xcursor" -l preview -r -d 'Draw every role into a PNG'
complete -c sowilak-extract -n "__fish_seen_subcommand_from xcursor" -l format -x -a 'xcursor hyprcursor' -d 'Theme layout'
complete -c sowilak-extract -n "__fish_seen_subcommand_from icons xcursor" -l install -d "Into the user's icon folder"
complete -c sowilak-extract -n "__fish_seen_subcommand_from icons" -l json -d 'One JSON document'
complete -c sowilak-extract -n "__fish_seen_subcommand_from icons" -l remove -x -d 'Remove an installed set'
complete -c sowilak-extract -n "__fish_seen_subcommand_from icons" -l product-name -d 'Name from the version information'
