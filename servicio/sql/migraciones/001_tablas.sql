-- Tembrel's four tables: profiles, sedetas (workplace groups), memberships
-- and messages. Written for the hosted service's database, where `auth.users`
-- exists; every statement may run again without harm.

-- One profile per user, keyed by the user's id. Foreign keys of the other
-- tables point here rather than at auth.users, because only the public schema
-- is visible to the REST interface and its embeds follow foreign keys.
create table if not exists public.perfiles (
  id uuid not null,
  nombre text,
  estilo text not null default 'Pixel',
  disfraz text not null default 'ninguno',
  radar text not null default 'sedeta',
  creado timestamptz not null default now(),
  constraint perfiles_pkey primary key (id),
  constraint perfiles_id_fkey foreign key (id) references auth.users (id) on delete cascade,
  constraint perfiles_nombre_largo check (char_length(nombre) <= 320),
  constraint perfiles_estilo_largo check (char_length(estilo) <= 40),
  constraint perfiles_disfraz_largo check (char_length(disfraz) <= 40),
  constraint perfiles_radar_valido check (radar in ('todos', 'sedeta', 'nadie'))
);
comment on table public.perfiles is
  'The user''s name and quib (style display name, costume key) and who may see them (radar).';

-- A sedeta is joined by its code. Codes are stored in capitals, so that a
-- code typed in any case finds its sedeta; the procedures do the folding.
-- The working hours are shown to members as they stand, hence text "HH:MM".
create table if not exists public.sedetas (
  id bigint generated always as identity,
  codigo text not null,
  nombre text not null,
  hora_inicio text not null default '09:00',
  hora_fin text not null default '18:00',
  creado timestamptz not null default now(),
  constraint sedetas_pkey primary key (id),
  constraint sedetas_codigo_key unique (codigo),
  constraint sedetas_codigo_valido check (codigo ~ '^[A-Z0-9]{4,20}$'),
  constraint sedetas_nombre_valido check (char_length(btrim(nombre)) between 1 and 80),
  constraint sedetas_hora_inicio_valida check (hora_inicio ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'),
  constraint sedetas_hora_fin_valida check (hora_fin ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$')
);
comment on table public.sedetas is
  'Workplace groups. Created only through crear_sedeta; members reach each other through them.';

-- A membership is a request to join ("pendiente") until an admin of the
-- sedeta approves it. Rows change only through the procedures.
create table if not exists public.miembros (
  sedeta_id bigint not null,
  usuario_id uuid not null,
  area text not null default '',
  rol text not null default 'miembro',
  estado text not null default 'pendiente',
  creado timestamptz not null default now(),
  constraint miembros_pkey primary key (sedeta_id, usuario_id),
  constraint miembros_sedeta_id_fkey foreign key (sedeta_id) references public.sedetas (id) on delete cascade,
  constraint miembros_usuario_id_fkey foreign key (usuario_id) references public.perfiles (id) on delete cascade,
  constraint miembros_area_larga check (char_length(area) <= 80),
  constraint miembros_rol_valido check (rol in ('admin', 'miembro')),
  constraint miembros_estado_valido check (estado in ('pendiente', 'aprobado'))
);
comment on table public.miembros is
  'Who belongs to which sedeta, with their area, role (admin or miembro) and state (pendiente or aprobado).';

-- Brief notices. The database gives each its id, in the order of arrival, and
-- leaves it undelivered; the recipient's floating window asks for exactly the
-- undelivered ones, oldest first, and then marks them delivered.
create table if not exists public.mensajes (
  id bigint generated always as identity,
  de uuid not null,
  para uuid not null,
  tipo text not null default 'mensaje',
  texto text not null default '',
  efecto text,
  cita text,
  sedeta_id bigint,
  entregado boolean not null default false,
  creado timestamptz not null default now(),
  constraint mensajes_pkey primary key (id),
  constraint mensajes_de_fkey foreign key (de) references public.perfiles (id) on delete cascade,
  constraint mensajes_para_fkey foreign key (para) references public.perfiles (id) on delete cascade,
  constraint mensajes_sedeta_id_fkey foreign key (sedeta_id) references public.sedetas (id) on delete cascade,
  constraint mensajes_tipo_valido check (tipo in ('mensaje', 'regalo')),
  constraint mensajes_texto_largo check (char_length(texto) <= 280),
  constraint mensajes_cita_larga check (char_length(cita) <= 280),
  constraint mensajes_efecto_valido check (efecto in (
    'globos', 'flores', 'regalo', 'confeti', 'pastel', 'navidad',
    'muertos', 'biblia', 'amigo', 'padre', 'madre'))
);
comment on table public.mensajes is
  'Notices between colleagues. Deleted by privado.borrar_mensajes_viejos once older than the retention period.';

-- The poll: para = me, entregado = false, by id, at most 50. Delivered rows
-- leave this index, so its size follows what is waiting, not the table.
create index if not exists mensajes_pendientes_idx on public.mensajes (para, id) where not entregado;
-- Deleting an account removes the messages it sent and received.
create index if not exists mensajes_de_idx on public.mensajes (de);
create index if not exists mensajes_para_idx on public.mensajes (para);
-- The nightly cleanup deletes by age. Rows arrive in time order, so a block
-- range index finds the old ones at a fraction of a b-tree's upkeep, which
-- every insert and every delivered mark would otherwise pay.
create index if not exists mensajes_creado_idx on public.mensajes using brin (creado);
-- The access rules look memberships up by user; the primary key already
-- serves lookups by sedeta.
create index if not exists miembros_usuario_idx on public.miembros (usuario_id, sedeta_id);
