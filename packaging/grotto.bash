# grotto.bash -- bash completion for grotto and its tools: the options each one's --help
# names, and files or directories for the options that take them.

_grotto_options() {
  "$1" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

_grotto() {
  local cur prev words cword
  _init_completion || return
  case $prev in
    --data | --out | --capture-dir)
      _filedir -d
      return
      ;;
    --present)
      COMPREPLY=($(compgen -W 'auto renderer x-server surface' -- "$cur"))
      return
      ;;
    --keys | --replay | --record)
      _filedir keys
      return
      ;;
    --video)
      _filedir '@(mp4|mkv|y4m)'
      return
      ;;
    --wav | --render)
      _filedir wav
      return
      ;;
    --config)
      _filedir conf
      return
      ;;
    --preview | --floor-height | --floor-colour | --ceiling-height | --ceiling-colour)
      _filedir png
      return
      ;;
    --score)
      _filedir txt
      return
      ;;
    --import)
      _filedir '@(mod|MOD)'
      return
      ;;
    --module | --info)
      _filedir dm
      return
      ;;
    --palette)
      _filedir rgb
      return
      ;;
    --scale | --volume | --set | --ticks | --press | --screenshot | --screenshot-size | --video-size | --seed | --seconds)
      return  # a value of the user's own
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_grotto_options "$1")" -- "$cur"))
  fi
}

complete -F _grotto grotto grotto-mkscene grotto-mkfont grotto-mkmusic
