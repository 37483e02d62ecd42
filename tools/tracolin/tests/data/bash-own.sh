item="apple"
key=k1
declare -a args=(one two)
for file in notes.txt; do :; done
read -r text_row <<< "row"
count=3
listing
