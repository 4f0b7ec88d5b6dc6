#!/usr/bin/env bash
# One scenario of the real program on the current display (see
# con_pantalla.sh, which provides the display, compositor and tray host).
#   programa.sh ESCENARIO TEMBREL CERRAR_VENTANA LEER_PIXELES CONTAR_VENTANAS
set -uo pipefail

escenario=$1
tembrel=$2
cerrar=$3
pixeles=${4:-}
contar=${5:-}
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
        HOME="${HOME:-$tmp}" XDG_DATA_HOME="${datos:-${XDG_DATA_HOME:-$tmp}}" \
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

# --- The program's processes -------------------------------------------
# The program started is the supervisor; below it the windowed program
# (tembrel-ventanas) and that one's web engine processes. One look at the
# process table answers all the questions of one check.
procesos=
mirar_procesos() { procesos=$(ps -e -o pid=,ppid=,comm=); }
# PIDS under PID (all generations) whose name starts with NAME.
bajo() { # PID NAME
    awk -v raiz="$1" -v nombre="$2" '
        { padre[$1] = $2; cual[$1] = $3 }
        END {
            for (p in padre) {
                q = p
                while (q in padre && q != raiz && q > 1) q = padre[q]
                if (q == raiz && p != raiz && index(cual[p], nombre) == 1) print p
            }
        }' <<< "$procesos"
}
# Direct children of PID whose name starts with NAME.
hijos_llamados() { # PID NAME
    awk -v raiz="$1" -v nombre="$2" '$2 == raiz && index($3, nombre) == 1 { print $1 }' \
        <<< "$procesos"
}
nombre_de() { local c; read -r c < /proc/"$1"/comm && echo "$c"; } 2> /dev/null
# The windowed programs under the supervisor (its name, cut at 15 bytes).
programas() { hijos_llamados "$pid" tembrel-ventana; }
procesos_web() { bajo "$pid" WebKitWebProces; }
descendientes() { bajo "$pid" ""; }
# Engine processes of a program that ended: the supervisor is their parent.
huerfanos() { hijos_llamados "$pid" WebKit; }

# The floating window's page is drawn and alive: much of its place on the
# screen differs from the bare background, and it changes from one look to
# the next (the quib idles, which only a running page draws).
fondo=808080
ultima_suma=
quib_pintado() {
    local distintos suma anterior=$ultima_suma
    read -r distintos suma < <("$pixeles" 1620 370 300 340 "$fondo") || return 1
    ultima_suma=$suma
    ((distintos > 2000)) && [[ -n $anterior && $suma != "$anterior" ]]
}

# The compositor paints the bare background a moment after it starts.
esperar_fondo() {
    esperar 30 eval '[[ $("$pixeles" 1620 370 300 340 "$fondo") == 0\ * ]]' ||
        falla "el fondo de la pantalla no es $fondo"
}

# The program at work: one windowed program, one web process, no engine
# process left of an earlier program, one floating window on view, one
# panel, one tray icon, and the quib painted and moving.
programa_actual=
web_actual=
listo() {
    local p w
    mirar_procesos
    p=($(programas))
    ((${#p[@]} == 1)) || return 1
    w=($(procesos_web))
    ((${#w[@]} == 1)) || return 1
    [[ -z $(huerfanos) ]] || return 1
    [[ $("$contar") == "1 1 1" ]] || return 1
    quib_pintado || return 1
    programa_actual=${p[0]}
    web_actual=${w[0]}
}

# The later placements have run: the floating page's own, 1.5 s after the
# page first ran, and the host's, 0.6 s after its start-up hook. The page was
# drawn after it ran, and after the hook had shown its window: 1.5 s after
# the first look that finds it drawn is past both.
primer_dibujo=
colocaciones_hechas() {
    if [[ -z $primer_dibujo ]]; then
        quib_pintado && primer_dibujo=$(date +%s%N)
        return 1
    fi
    (($(date +%s%N) - primer_dibujo >= 1500000000))
}

# Crashes the windowed program and waits until the supervisor has opened it
# again and it is at work. SIGABRT, as the program's own end when memory
# runs out: the web engine catches a SIGSEGV sent from outside.
caer_y_volver() {
    local anterior=$programa_actual
    kill -ABRT "$anterior" || falla "no se pudo terminar el programa $anterior"
    esperar 120 eval 'listo && [[ $programa_actual != "$anterior" ]]' ||
        falla "el programa no volvió tras la caída"
}

# A session in the pages' storage (the floating page then brings the panel
# forward by itself at no start): the pages' local storage is WebKit's SQLite
# file, its values UTF-16. Written with the program stopped.
guardar_sesion() {
    local almacen=$1/local.sedeta.quib.windows/localstorage/tembrel_app_0.localstorage
    local sesion='{"access":"a","refresh":"r","uid":"00000000-0000-0000-0000-00000000000a","email":"ana@example.com","expira":4102444800000}'
    local hex
    [[ -s $almacen ]] || falla "no hay almacenamiento de las páginas en $almacen"
    hex=$(printf '%s' "$sesion" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
    sqlite3 "$almacen" "insert into ItemTable (key, value) values ('tembrel.sesion', x'$hex')" ||
        falla "no se pudo guardar la sesión"
}

# While the program comes back: never two windowed programs, and never a new
# one beside engine processes of the one before (they would share the pages'
# storage with it).
violacion=
vigilar_y_listo() {
    vivo || {
        violacion="el programa terminó"
        return 0
    }
    local p
    mirar_procesos
    p=($(programas))
    if ((${#p[@]} > 1)); then
        violacion="dos programas a la vez: ${p[*]}"
        return 0
    fi
    if ((${#p[@]} == 1)) && [[ ${p[0]} != "$1" && -n $(huerfanos) ]]; then
        violacion="el programa nuevo ${p[0]} junto a procesos del anterior: $(huerfanos)"
        return 0
    fi
    listo
}

# One round as the fault showed: the web process killed, then the relaunched
# one killed GAP seconds after it appears. It appears when WebKit forks it
# (its name is still the program's until the exec), before the handshake in
# which the program reads its pid.
ronda() {
    local brecha=$1 programa=$programa_actual w1=$web_actual w2= hijos conocidos p
    local limite=$(($(date +%s) + 30))
    # The list has no newline at its end, so read answers 1 having read it.
    read -r -a conocidos < /proc/"$programa"/task/"$programa"/children
    kill -KILL "$w1" || falla "no se pudo matar el proceso web $w1"
    while [[ -z $w2 ]]; do
        read -r -a hijos < /proc/"$programa"/task/"$programa"/children 2> /dev/null
        [[ -d /proc/$programa ]] || break
        for p in "${hijos[@]}"; do
            [[ " ${conocidos[*]} " == *" $p "* ]] || {
                w2=$p
                break
            }
        done
        (($(date +%s) < limite)) || falla "no apareció un proceso web nuevo"
    done
    if [[ -n $w2 ]]; then
        [[ $brecha == 0 ]] || sleep "$brecha"
        kill -KILL "$w2" 2> /dev/null
    fi
    violacion=
    ultima_suma=
    esperar 120 vigilar_y_listo "$programa" || falla "el programa no volvió (brecha $brecha s)"
    [[ -z $violacion ]] || falla "$violacion (brecha $brecha s)"
    if [[ $programa_actual != "$programa" ]]; then
        grep -q 'se abre de nuevo' "$tmp/stderr" || falla "no dijo que abría el programa de nuevo"
        echo "brecha $brecha s: el programa terminó y se abrió de nuevo"
    else
        echo "brecha $brecha s: el programa siguió"
    fi
}

# Ends the supervisor with SIGTERM: it passes it on, waits for the engine's
# processes, and ends by the same signal; nothing of the program is left.
terminar_con_sigterm() {
    local quedaban
    mirar_procesos
    quedaban=$(descendientes)
    kill -TERM "$pid"
    esperar 30 terminado || falla "SIGTERM no terminó el programa"
    wait "$pid"
    local estado=$?
    pid=
    ((estado == 143)) || falla "estado de salida $estado tras SIGTERM, se esperaba 143"
    for p in $quedaban; do
        ! kill -0 "$p" 2> /dev/null || falla "el proceso $p ($(nombre_de "$p")) sigue tras el fin"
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
    # The delayed placement and the page's own ones keep it there: it is
    # where it should be at every look until both have run.
    if [[ $escenario == colocacion ]]; then lugar=(1620 370 300 340); else lugar=(1320 200 600 680); fi
    movida=
    esperar 60 eval 'quib_en "${lugar[@]}" || movida=1; [[ -n $movida ]] || colocaciones_hechas' ||
        falla "la ventana del quib no terminó de colocarse"
    [[ -z $movida ]] || falla "la ventana del quib se movió"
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
    # The program goes on after the close: its floating page draws new
    # frames, and the panel stays hidden meanwhile.
    ultima_suma=
    esperar 30 eval 'quib_pintado || ! vivo' || falla "la página flotante dejó de dibujar"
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
caida_al_arrancar)
    esperar_fondo
    arrancar
    esperar 90 listo || falla "el programa no llegó a estar listo"
    ronda 0
    terminar_con_sigterm
    ;;
caidas_seguidas)
    esperar_fondo
    arrancar
    esperar 90 listo || falla "el programa no llegó a estar listo"
    for brecha in 0.1 0.25 0.5; do ronda "$brecha"; done
    terminar_con_sigterm
    ;;
rendirse)
    # The windowed program itself killed as soon as it appears, four times in
    # a row: the supervisor gives up, says so and ends with 101.
    arrancar
    anterior=
    for vez in 1 2 3 4; do
        esperar 60 eval 'mirar_procesos; [[ -n $(programas) && $(programas) != "$anterior" ]]' ||
            falla "no se abrió el programa por vez $vez"
        anterior=$(programas)
        kill -KILL "$anterior"
    done
    esperar_estado 101
    grep -q '^tembrel: el programa terminó 4 veces seguidas por una señal (la última, SIGKILL)' \
        "$tmp/stderr" || falla "falta el aviso de que no se abre de nuevo"
    [[ $(grep -c 'se abre de nuevo (' "$tmp/stderr") == 3 ]] || falla "no se abrió de nuevo tres veces"
    ;;
panel_tras_caida)
    # A panel on view when the program crashes is on view again when it comes
    # back; a hidden one stays hidden.
    datos=$tmp/datos
    mkdir -p "$datos"
    esperar_fondo
    arrancar
    esperar 90 listo || falla "el programa no llegó a estar listo"
    # The pages write their heartbeat into their storage every second.
    esperar 30 eval '[[ -s $datos/local.sedeta.quib.windows/localstorage/tembrel_app_0.localstorage ]]' ||
        falla "las páginas no escribieron su almacenamiento"
    terminar_con_sigterm
    guardar_sesion "$datos"
    arrancar
    esperar 90 listo || falla "el programa no llegó a estar listo con la sesión"
    panel=$(ventana_tembrel panel)
    oculto "$panel" || falla "con una sesión guardada el panel se mostró al arrancar"
    xdotool mousemove --window "$(ventana_tembrel icono)" 8 8 click 1
    esperar 10 visible "$panel" || falla "el clic izquierdo no mostró el panel"
    caer_y_volver
    panel=$(ventana_tembrel panel)
    esperar 30 visible "$panel" || falla "el panel que se veía no se ve tras la caída"
    echo "el panel a la vista volvió tras la caída"
    "$cerrar" "$panel"
    esperar 10 oculto "$panel" || falla "cerrar no ocultó el panel"
    caer_y_volver
    panel=$(ventana_tembrel panel)
    oculto "$panel" || falla "el panel oculto se mostró tras la caída"
    echo "el panel oculto siguió oculto tras la caída"
    terminar_con_sigterm
    ;;
sin_carpeta_de_datos)
    # Where the data folder cannot be made (here a file stands in the way)
    # the session would not be kept: the start fails, with a report.
    : > "$tmp/archivo"
    datos=$tmp/archivo/datos
    arrancar
    esperar_estado 101
    grep -q "^error al iniciar Tembrel: no se pudo crear la carpeta de datos $datos/local.sedeta.quib.windows: " \
        "$tmp/stderr" || falla "falta el informe de la carpeta de datos"
    ! hay icono || falla "hay icono en la bandeja"
    ;;
*)
    falla "escenario desconocido"
    ;;
esac
echo "ok: $escenario"
