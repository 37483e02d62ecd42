define qv-where
  bt
  frame
end
