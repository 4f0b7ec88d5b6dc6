#!/usr/bin/env bash
# One scenario of the real program on the current display (see
# con_pantalla.sh, which provides the display, compositor and tray host).
#   programa.sh ESCENARIO TEMBREL CERRAR_VENTANA
set -uo pipefail

escenario=$1
tembrel=$2
cerrar=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tembrel-programa.XXXXXX")
pid=
limpiar() {
    [[ -n $pid ]] && kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    rm -rf "$tmp"
}
trap limpiar EXIT

falla() {
    echo "FALLO ($escenario): $*" >&2
    [[ -s $tmp/stderr ]] && sed 's/^/  programa: /' "$tmp/stderr" >&2
    exit 1
}

# The program reads no variable of its own: it gets the display and, so that
# parallel runs never share web storage, the per-test user folders.
arrancar() {
    env -i DISPLAY="${DISPLAY:-}" ${GDK_SCALE:+GDK_SCALE=$GDK_SCALE} \
        HOME="${HOME:-$tmp}" XDG_DATA_HOME="${XDG_DATA_HOME:-$tmp}" \
        XDG_CACHE_HOME="${XDG_CACHE_HOME:-$tmp}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$tmp}" \
        NO_AT_BRIDGE=1 "$tembrel" > "$tmp/stdout" 2> "$tmp/stderr" &
    pid=$!
}

# esperar SECONDS COMMAND...: retries the command until it succeeds.
esperar() {
    local limite=$(($(date +%s) + $1))
    shift
    until "$@"; do
        (($(date +%s) < limite)) || return 1
        sleep 0.05
    done
}

vivo() { kill -0 "$pid" 2> /dev/null; }
terminado() { ! vivo; }

# The floating window viewable with this outer rectangle.
quib_en() {
    local info
    info=$(xwininfo -name Quib 2> /dev/null) || return 1
    grep -q 'IsViewable' <<< "$info" &&
        grep -q "Absolute upper-left X:  $1\$" <<< "$info" &&
        grep -q "Absolute upper-left Y:  $2\$" <<< "$info" &&
        grep -q "Width: $3\$" <<< "$info" &&
        grep -q "Height: $4\$" <<< "$info"
}

# Windows titled "Tembrel": the panel is a top-level window, the tray icon
# the one embedded in the tray host (its parent is not the root window).
ventana_tembrel() {
    local w ancho raiz padre
    raiz=$(xwininfo -root | awk '/Window id:/ {print $4}')
    for w in $(xdotool search --name '^Tembrel$' 2> /dev/null); do
        padre=$(xwininfo -tree -id "$w" | awk '/Parent window id:/ {print $4}')
        ancho=$(xwininfo -id "$w" | awk '/Width:/ {print $2}')
        if [[ $1 == panel && $padre == "$raiz" ]] && ((ancho >= 380)); then
            echo "$w" && return 0
        fi
        if [[ $1 == icono && $padre != "$raiz" ]]; then echo "$w" && return 0; fi
    done
    return 1
}
hay() { ventana_tembrel "$1" > /dev/null; }
mapa() { xwininfo -id "$1" | awk '/Map State:/ {print $3}'; }
visible() { [[ $(mapa "$1") == IsViewable ]]; }
oculto() { [[ $(mapa "$1") == IsUnMapped ]]; }
enfocado() { [[ $(xdotool getwindowfocus 2> /dev/null) == "$1" ]]; }

# A popup menu open on the screen.
menu_abierto() {
    local w
    for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
        [[ $(mapa "$w") == IsViewable ]] &&
            xprop -id "$w" _NET_WM_WINDOW_TYPE 2> /dev/null | grep -q POPUP_MENU && return 0
    done
    return 1
}

# Right click on the icon, then "Salir". The menu holds "Abrir Tembrel" then
# "Salir": Up from nothing selected lands on the last item. A menu asked for
# while the icon is still being embedded may not open, so this tries again.
elegir_salir() {
    local icono=$1 intento
    esperar 20 visible "$icono" || falla "el icono de la bandeja no se ve"
    for intento in 1 2 3 4 5; do
        xdotool mousemove --window "$icono" 8 8 click 3
        if esperar 20 menu_abierto; then
            xdotool key Up key Return
            esperar 20 terminado && return 0
        fi
        xdotool key Escape
    done
}

esperar_estado() {
    esperar 20 terminado || falla "el programa no terminó"
    wait "$pid"
    local estado=$?
    pid=
    [[ $estado == "$1" ]] || falla "estado de salida $estado, se esperaba $1"
}

case $escenario in
colocacion | colocacion_escala2)
    arrancar
    if [[ $escenario == colocacion ]]; then
        esperar 60 quib_en 1620 370 300 340 || falla "la ventana del quib no llegó a (1620, 370) 300x340"
    else
        # Scale 2: 300 × 340 logical pixels are 600 × 680 physical ones.
        esperar 60 quib_en 1320 200 600 680 || falla "la ventana del quib no llegó a (1320, 200) 600x680"
    fi
    estado=$(xprop -name Quib _NET_WM_STATE)
    [[ $estado == *_NET_WM_STATE_ABOVE* ]] || falla "no está por encima de las demás: $estado"
    [[ $estado == *_NET_WM_STATE_SKIP_TASKBAR* ]] || falla "aparece en la barra de tareas: $estado"
    # The delayed placement and the page's own ones keep it there.
    sleep 2
    if [[ $escenario == colocacion ]]; then quib_en 1620 370 300 340; else quib_en 1320 200 600 680; fi ||
        falla "la ventana del quib se movió"
    vivo || falla "el programa terminó"
    ;;
cierre_y_bandeja)
    arrancar
    esperar 60 hay panel || falla "no hay panel"
    esperar 60 hay icono || falla "no hay icono en la bandeja"
    panel=$(ventana_tembrel panel)
    icono=$(ventana_tembrel icono)
    # With no session stored the floating page brings the panel forward once,
    # soon after it loads: shown, then focused. Let that happen first so it
    # cannot undo the close.
    esperar 60 visible "$panel" || falla "la página flotante no mostró el panel"
    esperar 30 enfocado "$panel" || falla "la página flotante no dio el foco al panel"
    "$cerrar" "$panel"
    esperar 10 oculto "$panel" || falla "cerrar no ocultó el panel"
    sleep 0.5
    vivo || falla "cerrar el panel terminó el programa"
    oculto "$panel" || falla "el panel volvió a mostrarse"
    xdotool mousemove --window "$icono" 8 8 click 1
    esperar 10 visible "$panel" || falla "el clic izquierdo no mostró el panel"
    "$cerrar" "$panel"
    esperar 10 oculto "$panel" || falla "cerrar no ocultó el panel la segunda vez"
    # A right click opens the menu, not the panel.
    elegir_salir "$icono"
    esperar_estado 0
    ;;
salir_pronto)
    inicio=$(date +%s%N)
    arrancar
    esperar 60 hay icono || falla "no hay icono en la bandeja"
    elegir_salir "$(ventana_tembrel icono)"
    esperar_estado 0
    echo "salió $((($(date +%s%N) - inicio) / 1000000)) ms después de arrancar"
    ;;
sin_pantalla)
    DISPLAY=:65000 arrancar
    esperar_estado 101
    grep -q '^error al iniciar Tembrel: ' "$tmp/stderr" ||
        falla "falta \"error al iniciar Tembrel: \" en la salida de errores"
    ;;
*)
    falla "escenario desconocido"
    ;;
esac
echo "ok: $escenario"
