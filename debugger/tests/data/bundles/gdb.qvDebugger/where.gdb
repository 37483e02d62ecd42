define qv-where
  bt
  frame
end
define qv-locals
  echo qv-depth $arg0\n
  info locals
end
