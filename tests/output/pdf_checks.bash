# Checks of a printed page (a PDF from the test queue): sourced after
# tests/cli/common.bash (uses fail and $work). Needs poppler-utils and ImageMagick.
#
# The test picture (make_print_picture) is 600 × 300 pixels: an opaque blue
# frame 20 pixels wide around a green left half and a fully transparent right
# half. On paper the frame gives the picture's place, the green half its
# colours, and the right half must come out white.

pdf_dpi=100  # pages are rendered at this resolution for measuring

make_print_picture() {
  convert -size 600x300 xc:'#204080' \
    \( -size 280x260 xc:'#20a040' \) -geometry +20+20 -composite \
    \( -size 280x260 xc:none \) -geometry +300+20 -compose Copy -composite \
    "PNG32:$1"
}

# The rendered page's size in pixels at $pdf_dpi.
page_size_px() { identify -format '%w %h' "$1"; }

# "R G B" of the rendered page at (x, y) millimetres.
page_colour_at() {
  local png=$1 x y
  x=$(awk -v v="$2" -v d="$pdf_dpi" 'BEGIN { printf "%d", v / 25.4 * d }')
  y=$(awk -v v="$3" -v d="$pdf_dpi" 'BEGIN { printf "%d", v / 25.4 * d }')
  convert "$png" -format "%[fx:int(255*p{$x,$y}.r+.5)] %[fx:int(255*p{$x,$y}.g+.5)] %[fx:int(255*p{$x,$y}.b+.5)]" info:
}

# check_page PDF LABEL ORIENTATION LEFT TOP WIDTH HEIGHT
# The page is A4 in ORIENTATION (portrait|landscape), and the picture's
# non-white area spans LEFT, TOP, WIDTH × HEIGHT millimetres on it within
# 1 mm; the green part is green, the transparent part white. A landscape page
# may also come out as the printer prints it: a portrait sheet with the
# landscape page turned a quarter counter-clockwise on it (its top along the
# sheet's left edge).
check_page() {
  local pdf=$1 label=$2 orientation=$3 left=$4 top=$5 width=$6 height=$7
  local png=$work/$label
  pdftoppm -r "$pdf_dpi" -singlefile -png "$pdf" "$png" 2>"$work/pdftoppm.err" ||
    { fail "$label: the PDF does not render ($(cat "$work/pdftoppm.err"))"; return; }
  png=$png.png
  [ "$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')" = 1 ] || fail "$label: not exactly one page"

  local w h sheet
  read -r w h < <(page_size_px "$png")
  sheet=$(awk -v w="$w" -v h="$h" -v d="$pdf_dpi" 'BEGIN {
      w = w / d * 25.4; h = h / d * 25.4
      if ((w - 210)^2 < 1 && (h - 297)^2 < 1) print "portrait"
      else if ((w - 297)^2 < 1 && (h - 210)^2 < 1) print "landscape"
      else printf "%.1f x %.1f mm", w, h }')
  # Points of the picture to look at, as fractions of its width and height:
  # the middle of the green half and of the transparent half.
  local gx=0.25 gy=0.5 cx=0.75 cy=0.5
  if [ "$orientation" = landscape ] && [ "$sheet" = portrait ]; then
    # (x, y) on the landscape page lies at (y, 297 - x) on the sheet.
    read -r left top width height < <(awk -v l="$left" -v t="$top" -v w="$width" -v h="$height" \
      'BEGIN { print t, 297 - l - w, h, w }')
    gx=0.5 gy=0.75 cx=0.5 cy=0.25
  elif [ "$sheet" != "$orientation" ]; then
    fail "$label: the page is $sheet, not A4 $orientation"
    return
  fi

  # The bounding box of everything that is not paper white.
  local box
  box=$(convert "$png" -fuzz 8% -bordercolor white -border 1 -format '%@' info:)
  awk -v box="$box" -v l="$left" -v t="$top" -v w="$width" -v h="$height" -v d="$pdf_dpi" 'BEGIN {
      split(box, a, /[x+]/); mm = 25.4 / d
      bw = a[1] * mm; bh = a[2] * mm; bl = (a[3] - 1) * mm; bt = (a[4] - 1) * mm
      ok = (bl - l)^2 < 1 && (bt - t)^2 < 1 && (bw - w)^2 < 1 && (bh - h)^2 < 1
      if (!ok) printf "picture at %.1f, %.1f mm, %.1f × %.1f mm", bl, bt, bw, bh
      exit !ok }' >"$work/box" ||
    fail "$label: $(cat "$work/box"); expected $left, $top, $width × $height"

  # Inside the frame: green on the one side, white (transparent) on the other.
  local r g b
  read -r r g b < <(page_colour_at "$png" "$(awk -v l="$left" -v w="$width" -v f="$gx" 'BEGIN { print l + w * f }')" \
                                          "$(awk -v t="$top" -v h="$height" -v f="$gy" 'BEGIN { print t + h * f }')")
  [ "$r" -lt 80 ] && [ "$g" -gt 120 ] && [ "$b" -lt 110 ] || fail "$label: the green half prints as $r $g $b"
  read -r r g b < <(page_colour_at "$png" "$(awk -v l="$left" -v w="$width" -v f="$cx" 'BEGIN { print l + w * f }')" \
                                          "$(awk -v t="$top" -v h="$height" -v f="$cy" 'BEGIN { print t + h * f }')")
  [ "$r" -gt 245 ] && [ "$g" -gt 245 ] && [ "$b" -gt 245 ] || fail "$label: the transparent half prints as $r $g $b, not white"
}
