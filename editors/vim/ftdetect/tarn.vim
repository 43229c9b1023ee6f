" Tarn source: files named *.tarn, and scripts whose first line runs tarn.
autocmd BufRead,BufNewFile *.tarn setfiletype tarn
autocmd BufRead,BufNewFile * if getline(1) =~# '^#!.*\<tarn\>' | setfiletype tarn | endif
